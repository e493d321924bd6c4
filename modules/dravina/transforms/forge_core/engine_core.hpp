// What the engine-core classes of this module share.
#pragma once

#include <string>

#include "forge_core.hpp"

namespace forge_core {

// str(uuid.uuid4()) through the module's uuid.
py::object uuid_text(Call &c);

// prefix + str(uuid.uuid4()).
py::object prefixed_uid(Call &c, const char *prefix);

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

namespace forge_core {

// from <modname> import <names...>, with the statement's ImportError for a
// name the module lacks.
void import_names(qv::Module &mod, const char *modname, std::initializer_list<const char *> names);

}  // namespace forge_core
