// What the engine-core classes of this module share.
#pragma once

#include <string>

#include "forge_core.hpp"
#include "qv/uid.hpp"

namespace forge_core {

using qv::uid_text;

// Runs body while `handled` is being dealt with: an exception body raises
// gets `handled` as its context, as inside an except clause.
template <class Body>
void while_handling(py::handle handled, Body &&body) {
    try {
        body();
    } catch (py::error_already_set &raised) {
        py::object value = raised.value();
        PyObject *context = PyException_GetContext(value.ptr());
        if (!context && !value.is(handled))
            PyException_SetContext(value.ptr(), py::reinterpret_borrow<py::object>(handled).release().ptr());
        Py_XDECREF(context);
        throw;
    }
}

// X[:, columns]
py::object select_columns(py::handle X, py::handle columns);

}  // namespace forge_core
