// Validity trials: run the real operation and turn a failure into an answer.
#pragma once

#include <functional>

#include "qv/log.hpp"

namespace qv {

// Runs body and answers true. An exception of the Exception family instead
// runs on_failure with the exception object (its traceback attached, as
// `except Exception as e` would see it) and answers false; errors of
// on_failure propagate, as they would from an except block. Other exceptions
// (interrupts, exits) pass unchanged.
bool trial(const std::function<void()> &body, const std::function<void(py::handle)> &on_failure);

// logger.warning(make(), exc_info=exception) through the module's `logger`.
template <class Make>
void log_warning_exc(const Call &c, Make &&make, py::handle exception) {
    py::object logger = c.g("logger");
    if (py::bool_(logger.attr("isEnabledFor")(kWarning)))
        logger.attr("warning")(make(), py::arg("exc_info") = exception);
}

}  // namespace qv
