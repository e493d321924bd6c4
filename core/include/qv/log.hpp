// Records through the module's `logger` global, read at each use so that a
// rebound logger takes effect at the next call. Message builders run only
// when the record would be handled.
#pragma once

#include "qv/function.hpp"

namespace qv {

constexpr int kDebug = 10;
constexpr int kWarning = 30;
constexpr int kError = 40;

// The package logger, logging.getLogger("quarvel_libs").
py::object package_logger();

// Whether logger.isEnabledFor(level) is true for the module's current logger.
bool log_enabled(const Call &c, int level);

template <class Make>
void log_debug(const Call &c, Make &&make) {
    py::object logger = c.g("logger");
    if (py::bool_(logger.attr("isEnabledFor")(kDebug))) logger.attr("debug")(make());
}

template <class Make>
void log_warning(const Call &c, Make &&make) {
    py::object logger = c.g("logger");
    if (py::bool_(logger.attr("isEnabledFor")(kWarning))) logger.attr("warning")(make());
}

template <class Make>
void log_error(const Call &c, Make &&make) {
    py::object logger = c.g("logger");
    if (py::bool_(logger.attr("isEnabledFor")(kError))) logger.attr("error")(make());
}

// logger.error(message, exc_info=exception)
void log_error_exc(const Call &c, py::handle message, py::handle exception);

}  // namespace qv
