/*
 * Runs a callable inside warnings.catch_warnings, with an "ignore" filter added for each given
 * message and category. The earlier filter state comes back whether the body returns or throws.
 */
#include "qv/silenced_warnings.hpp"

namespace qv {

py::object with_warnings_silenced(std::initializer_list<SilencedWarning> silenced,
                                  const std::function<py::object()> &body) {
    py::object warnings = qv::import_module("warnings");
    py::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    py::object result;
    try {
        for (const SilencedWarning &w : silenced)
            warnings.attr("filterwarnings")("ignore", py::arg("message") = w.message,
                                            py::arg("category") = py::handle(w.category));
        result = body();
    } catch (...) {
        // Filters are restored before the C++ exception leaves.
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr("__exit__")(py::none(), py::none(), py::none());
    return result;
}

}  // namespace qv
