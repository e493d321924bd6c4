/*
 * Adapts calls to scikit-learn and to installed release numbers. It holds a once-cached lookup of
 * sklearn's private feature-count check and a SimpleImputer builder. It also reads a module's
 * major and minor release, caching it per module, and uses that release to pick the ordinal-codes
 * order.
 */
#include "qv/compat.hpp"

#include <cctype>
#include <map>
#include <string>
#include <utility>

#include "qv/pyops.hpp"

namespace qv::compat {

void check_n_features(py::handle estimator, py::handle X, bool reset) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> function;
    // Looked up once, then reused by every later call.
    const py::object &fn = function
                               .call_once_and_store_result([] {
                                   return qv::import_module("sklearn.utils.validation").attr("_check_n_features");
                               })
                               .get_stored();
    fn(estimator, X, py::arg("reset") = reset);
}

py::object simple_imputer(py::handle cls, py::handle strategy, py::handle missing_values) {
    py::dict kw;
    kw["strategy"] = strategy;
    kw["missing_values"] = missing_values;
    // Only the "constant" strategy adds keep_empty_features.
    if (eq(strategy, py::str("constant"))) kw["keep_empty_features"] = py::bool_(true);
    return py::reinterpret_borrow<py::object>(cls)(**kw);
}

std::pair<int, int> release_of(const char *module) {
    // Read once per module, under the GIL that every caller holds.
    static std::map<std::string, std::pair<int, int>> releases;
    auto found = releases.find(module);
    if (found != releases.end()) return found->second;
    std::string text = py::str(qv::import_module(module).attr("__version__"));
    int parts[2] = {0, 0};
    std::size_t at = 0;
    // Takes the leading digits of the first two dot-separated parts: "1.10.dev0" gives (1, 10),
    // and "2" gives (2, 0).
    for (int &part : parts) {
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            part = part * 10 + (text[at++] - '0');
        at = text.find('.', at);
        if (at == std::string::npos) break;
        ++at;
    }
    return releases[module] = std::make_pair(parts[0], parts[1]);
}

// Pairs compare in order: (1, 9) gives 'C' and (1, 10) gives 'F'.
char ordinal_codes_order() { return release_of("sklearn") >= std::make_pair(1, 10) ? 'F' : 'C'; }

}  // namespace qv::compat
