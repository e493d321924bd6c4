/*
 * Turns an interpreter error into a C++ throw: each raising helper sets or keeps the Python error
 * indicator, then throws py::error_already_set so the error unwinds to the caller's boundary.
 */
#include "qv/errors.hpp"

namespace qv {

void raise(PyObject *kind, const std::string &message) {
    PyErr_SetString(kind, message.c_str());
    throw py::error_already_set();
}

void raise(PyObject *kind) {
    PyErr_SetNone(kind);
    throw py::error_already_set();
}

void reraise(py::handle exception) {
    // The exception's own type is passed as the error kind, so the original instance is raised as
    // it is.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(exception.ptr())), exception.ptr());
    throw py::error_already_set();
}

void throw_current() { throw py::error_already_set(); }

bool is_exception_family(py::handle exception) {
    return PyObject_IsInstance(exception.ptr(), PyExc_Exception) == 1;
}

}  // namespace qv
