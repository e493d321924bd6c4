/*
 * Wraps Python's logging module for native code, fetching the package logger and checking
 * isEnabledFor before any record is emitted, so a disabled level costs one call.
 */
#include "qv/log.hpp"

#include "qv/pyops.hpp"

namespace qv {

py::object package_logger() { return qv::import_module("logging").attr("getLogger")("quarvel_libs"); }

bool log_enabled(const Call &c, int level) {
    return static_cast<bool>(py::bool_(c.g("logger").attr("isEnabledFor")(level)));
}

void log_error_exc(const Call &c, py::handle message, py::handle exception) {
    py::object logger = c.g("logger");
    if (py::bool_(logger.attr("isEnabledFor")(kError))) logger.attr("error")(message, py::arg("exc_info") = exception);
}

}  // namespace qv
