// Raising the package's own errors. Exceptions raised by numpy, pandas,
// scikit-learn or the interpreter travel as py::error_already_set and are
// restored unchanged at the call boundary; nothing here wraps them.
#pragma once

#include "qv/py.hpp"

#include <string>

namespace qv {
namespace py = pybind11;

// Raise a built-in exception kind with the system's message text.
[[noreturn]] void raise(PyObject *kind, const std::string &message);
// Raise a built-in exception kind without a message (as `raise Kind`).
[[noreturn]] void raise(PyObject *kind);
// Raise an existing exception object again, as `raise e` would.
[[noreturn]] void reraise(py::handle exception);
// A C API call failed and set the error indicator: carry it out.
[[noreturn]] void throw_current();

// Runs body; on a Python exception of the Exception family runs handler with
// the exception object, then raises that same object again. Diagnostics in
// the handler are best-effort: their own failures never replace the original.
template <class Body, class Handler>
auto guarded(Body &&body, Handler &&handler) -> decltype(body());

// Whether the exception object is an instance of the Exception family.
bool is_exception_family(py::handle exception);

template <class Body, class Handler>
auto guarded(Body &&body, Handler &&handler) -> decltype(body()) {
    try {
        return body();
    } catch (py::error_already_set &e) {
        py::object exc = e.value();
        if (!is_exception_family(exc)) throw;
        try {
            handler(exc);
        } catch (py::error_already_set &) {
            // best-effort diagnostics: the original exception is what the caller sees
        }
        throw;
    }
}

}  // namespace qv
