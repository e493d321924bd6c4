#include "qv/compat.hpp"

#include <pybind11/gil_safe_call_once.h>

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv::compat {

namespace {
py::object pandas() { return py::module_::import("pandas"); }

// Whether the installed release's callable takes the keyword.
bool has_parameter(const char *module, const char *callable, const char *parameter) {
    py::object target = py::module_::import(module).attr(callable);
    py::object params = py::module_::import("inspect").attr("signature")(target).attr("parameters");
    return contains(params, py::str(parameter));
}
}  // namespace

bool pandas_bool(py::handle obj) {
    py::object pd = pandas();
    bool is_frame = is_instance(obj, pd.attr("DataFrame"));
    if (!is_frame && !is_instance(obj, pd.attr("Series"))) return truthy(obj.attr("bool")());
    py::object v = obj.attr("squeeze")();
    py::object np = py::module_::import("numpy");
    if (PyBool_Check(v.ptr()) || is_instance(v, np.attr("bool_"))) return truthy(v);
    if (truthy(pd.attr("api").attr("types").attr("is_scalar")(v))) {
        std::string kind = is_frame ? "DataFrame" : "Series";
        raise(PyExc_ValueError, "bool cannot act on a non-boolean single element " + kind);
    }
    truthy(obj);  // raises pandas' ambiguous truth value error
    return true;
}

py::object np_min(py::handle np, py::handle obj) {
    bool real_numpy = np.ptr() == py::module_::import("numpy").ptr();
    if (real_numpy && is_instance(obj, pandas().attr("DataFrame"))) return obj.attr("min")(py::arg("axis") = 0);
    return np.attr("min")(obj);
}

py::object to_datetime(py::handle pd, py::handle arg) {
    py::object warnings = py::module_::import("warnings");
    py::object guard = warnings.attr("catch_warnings")();
    guard.attr("__enter__")();
    py::object result;
    try {
        warnings.attr("filterwarnings")("ignore", py::arg("message") = "Could not infer format",
                                        py::arg("category") = py::handle(PyExc_UserWarning));
        result = pd.attr("to_datetime")(arg);
    } catch (...) {
        guard.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    guard.attr("__exit__")(py::none(), py::none(), py::none());
    return result;
}

py::object dt_iso_week(py::handle datetime_series) {
    py::object week = datetime_series.attr("dt").attr("isocalendar")().attr("week");
    bool has_na = truthy(week.attr("isna")().attr("any")());
    return week.attr("astype")(has_na ? "float64" : "int64");
}

const char *check_array_finite_keyword() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<bool> current;
    bool ensure = current
                      .call_once_and_store_result(
                          [] { return has_parameter("sklearn.utils.validation", "check_array", "ensure_all_finite"); })
                      .get_stored();
    return ensure ? "ensure_all_finite" : "force_all_finite";
}

void check_n_features(py::handle estimator, py::handle X, bool reset) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> function;
    const py::object &fn = function
                               .call_once_and_store_result([] {
                                   py::object validation = py::module_::import("sklearn.utils.validation");
                                   return py::getattr(validation, "_check_n_features", py::none());
                               })
                               .get_stored();
    if (fn.is_none())
        estimator.attr("_check_n_features")(X, py::arg("reset") = reset);
    else
        fn(estimator, X, py::arg("reset") = reset);
}

const char *onehot_sparse_keyword() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<bool> current;
    bool output = current
                      .call_once_and_store_result(
                          [] { return has_parameter("sklearn.preprocessing", "OneHotEncoder", "sparse_output"); })
                      .get_stored();
    return output ? "sparse_output" : "sparse";
}

py::object simple_imputer(py::handle cls, py::handle strategy, py::handle missing_values) {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<bool> keeps;
    bool has_keep = keeps
                        .call_once_and_store_result(
                            [] { return has_parameter("sklearn.impute", "SimpleImputer", "keep_empty_features"); })
                        .get_stored();
    py::dict kw;
    kw["strategy"] = strategy;
    kw["missing_values"] = missing_values;
    if (has_keep && eq(strategy, py::str("constant"))) kw["keep_empty_features"] = py::bool_(true);
    return py::reinterpret_borrow<py::object>(cls)(**kw);
}

}  // namespace qv::compat
