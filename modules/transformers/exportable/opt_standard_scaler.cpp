// OptStandardScaler: a StandardScaler behind its own switch, use_scaler_flag,
// which already decides at construction whether a scaler exists.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "OptStandardScaler";
// Keyword setting, and the StandardScaler keyword it feeds.
constexpr std::pair<const char *, const char *> kSettings[] = {
    {"num_scaler_copy", "copy"}, {"num_scaler_with_mean", "with_mean"}, {"num_scaler_with_std", "with_std"}};

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("use_scaler_flag") = c.arg("use_scaler_flag");
    // With the flag false, neither the settings nor the scaler are stored. fit and transform test
    // the flag again before they touch the scaler.
    if (!qv::truthy(self.attr("use_scaler_flag"))) return py::none();
    py::dict given = py::reinterpret_borrow<py::dict>(c.arg("kwargs"));
    py::dict scaler_kw;
    // Each setting that is not given defaults to True. For example, kwargs {num_scaler_with_mean:
    // False} build StandardScaler(copy=True, with_mean=False, with_std=True), and each value is
    // also stored on self under its setting name.
    for (auto [setting, keyword] : kSettings) {
        py::object value = given.contains(setting) ? py::object(given[setting]) : py::object(py::bool_(true));
        self.attr(setting) = value;
        scaler_kw[keyword] = value;
    }
    self.attr("scaler") = c.g("StandardScaler")(**scaler_kw);
    return py::none();
}

// The bases' parameters plus the settings the object holds, so that a clone
// is built with them.
py::object get_params(Call &c) {
    py::handle self = c.self();
    // The settings arrive only through kwargs, so they are added here by hand. has_attr skips them
    // when the flag was false and none were stored.
    py::object params = c.super_attr("get_params")(py::arg("deep") = c.arg("deep"));
    for (auto [setting, keyword] : kSettings) {
        (void)keyword;
        if (has_attr(self, setting)) params[setting] = self.attr(setting);
    }
    return params;
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    assert_2d(X);
    record_n_features(self, X);
    // n_features is recorded even when no scaler is fitted, so transform's check_n_features still
    // applies.
    if (qv::truthy(self.attr("use_scaler_flag"))) self.attr("scaler").attr("fit")(X, c.arg("y"));
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    // With the flag false, X is returned unchanged.
    py::object Y = qv::truthy(self.attr("use_scaler_flag")) ? self.attr("scaler").attr("transform")(X)
                                                             : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_opt_standard_scaler(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .method("__init__", {"self", qv::arg("use_scaler_flag", py::bool_(true)), qv::starstar("kwargs")}, init)
        .method("fit", {"self", "X", qv::arg("y", none)}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("get_params", {"self", qv::arg("deep", py::bool_(true))}, get_params)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().allow_nan().preserves_dtype({"float64", "float32"})))
        .finish();
}

}  // namespace exportable
