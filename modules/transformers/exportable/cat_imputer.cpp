// CatImputer: a SimpleImputer inside the protocol, behind the activation switch.
#include "protocol.hpp"
#include "qv/compat.hpp"

namespace exportable {
namespace {

constexpr const char *kName = "CatImputer";

py::object init(Call &c) {
    py::handle self = c.self(), strategy = c.arg("strategy"), missing = c.arg("missing_values");
    self.attr("sklearn_version_family") = c.arg("sklearn_version_family");
    self.attr("strategy") = strategy;
    self.attr("missing_values") = missing;
    self.attr("activate_flag") = c.arg("activate_flag");
    // Further keyword arguments (**kwargs) are accepted and dropped.
    self.attr("imputer") = qv::compat::simple_imputer(c.g("SimpleImputer"), strategy, missing);
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c[1], y = c.arg("y");
    assert_2d(X);
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    if (qv::truthy(self.attr("activate_flag"))) self.attr("imputer").attr("fit")(X, y);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c[1];
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y = qv::truthy(self.attr("activate_flag")) ? self.attr("imputer").attr("transform")(X)
                                                          : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}  // namespace

void build_cat_imputer(qv::Module &mod) {
    mod.cls(kName, estimator_bases(mod))
        .method("__init__",
                {"self", "strategy", "missing_values",
                 qv::arg("sklearn_version_family", mod.get("global_sklearn_version_family")),
                 qv::arg("activate_flag", py::bool_(true)), qv::starstar("kwargs")},
                init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(SklearnTags().allow_nan().sparse().string()))
        .finish();
}

}  // namespace exportable
