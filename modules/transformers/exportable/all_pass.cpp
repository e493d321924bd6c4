// AllPassPreprocessingTransformer: the protocol with no work of its own.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

// Passes X through unchanged. fit only records the feature count and opens and closes a span.
// transform checks that X is 2-D, validates it and matches the recorded count, then returns the
// same object, traced as both input and output.
constexpr const char *kName = "AllPassPreprocessingTransformer";

py::object init(Call &) { return py::none(); }

py::object fit(Call &c) {
    py::handle self = c.self(), X = c[1];
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c[1];
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    span.end(X);
    return_trace(c, X, X);
    // The very object passed in is returned, so the result and the caller's X are one array.
    return py::reinterpret_borrow<py::object>(X);
}

}}  // namespace

void build_all_pass(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName, estimator_bases(mod))
        .method("__init__", {"self"}, init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string()))
        .finish();
}

}  // namespace exportable
