// setValueOrDefault and ZEM_raise_exception.
#include "area_calls.hpp"

namespace array_kit {

// Tests the variable with is_none rather than truthiness, so a falsy value such as 0, "" or an
// empty list is returned as given and only None falls back to def_value.
py::object setValueOrDefault(Call &c) {
    return py::reinterpret_borrow<py::object>(c.arg("variable").is_none() ? c.arg("def_value") : c.arg("variable"));
}

// Builds the message (a default text when error_message is None), appends the formatted traceback
// and an exit note only when an exception object is given and exception_trace_flag is truthy,
// optionally logs the result, then raises an exception of the class named by exception_type.
void zem_raise(const Call &c, py::handle error_message, py::handle exception_type, py::handle exception_obj,
               py::handle exception_trace_flag, py::handle logger_error_flag) {
    py::object message = error_message.is_none() ? py::object(py::str("Exception raised!\n"))
                                                  : py::reinterpret_borrow<py::object>(error_message);
    if (!exception_obj.is_none() && qv::truthy(exception_trace_flag)) {
        py::object lines = c.g("traceback").attr("format_exception")(
            py::handle(reinterpret_cast<PyObject *>(Py_TYPE(exception_obj.ptr()))), exception_obj,
            exception_obj.attr("__traceback__"));
        py::object trace = py::str("").attr("join")(lines);
        message = message + trace;
        message = message + py::str("\nExiting ...");
    }
    // The message is passed through a callback, so it is only handed over when the logger flag is
    // truthy.
    if (qv::truthy(logger_error_flag)) qv::log_error(c, [&] { return message; });

    PyObject *kind = PyExc_Exception;
    // Only these three names pick a specific class; any other exception_type, None included, gives
    // a plain Exception carrying the message.
    if (qv::eq(exception_type, py::str("FileNotFoundError")))
        kind = PyExc_FileNotFoundError;
    else if (qv::eq(exception_type, py::str("ValueError")))
        kind = PyExc_ValueError;
    else if (qv::eq(exception_type, py::str("TypeError")))
        kind = PyExc_TypeError;
    py::object exception = py::handle(kind)(message);
    qv::reraise(exception);
}

py::object ZEM_raise_exception(Call &c) {
    zem_raise(c, c.arg("error_message"), c.arg("exception_type"), c.arg("exception_obj"),
              c.arg("exception_trace_flag"), c.arg("logger_error_flag"));
}

}  // namespace array_kit
