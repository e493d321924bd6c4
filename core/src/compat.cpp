#include "qv/compat.hpp"

#include <pybind11/gil_safe_call_once.h>

#include "qv/pyops.hpp"

namespace qv::compat {

void check_n_features(py::handle estimator, py::handle X, bool reset) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> function;
    const py::object &fn = function
                               .call_once_and_store_result([] {
                                   return py::module_::import("sklearn.utils.validation").attr("_check_n_features");
                               })
                               .get_stored();
    fn(estimator, X, py::arg("reset") = reset);
}

py::object simple_imputer(py::handle cls, py::handle strategy, py::handle missing_values) {
    py::dict kw;
    kw["strategy"] = strategy;
    kw["missing_values"] = missing_values;
    if (eq(strategy, py::str("constant"))) kw["keep_empty_features"] = py::bool_(true);
    return py::reinterpret_borrow<py::object>(cls)(**kw);
}

}  // namespace qv::compat
