// NumpyReplaceMissingValues: cells matching a marker get the filling value.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

// Serves both as the registered class name and as the prefix of the Span messages.
constexpr const char *kName = "NumpyReplaceMissingValues";

// A None marker list becomes an empty list. A None filling value becomes the module's np.nan as
// read at construction time.
py::object init(Call &c) {
    py::handle self = c.self(), missing = c.arg("missing_values"), filling = c.arg("filling_values");
    self.attr("missing_values") = missing.is_none() ? py::list() : py::reinterpret_borrow<py::object>(missing);
    self.attr("filling_values") =
        filling.is_none() ? c.g("np").attr("nan") : py::reinterpret_borrow<py::object>(filling);
    return py::none();
}

// The shape assertion, check_array and the width check all run before the Span starts, so input
// that is rejected produces no debug message.
py::object transform(Call &c) {
    py::handle self = c.self(), X = c[1];
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y = c.g("numpy_replace_values")(X, py::arg("filling_value") = self.attr("filling_values"),
                                                py::arg("reference_values_list") = self.attr("missing_values"),
                                                py::arg("invert_flag") = false);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

// requires_fit(false) matches transform: with no n_features_in_, check_n_features skips the width
// check, so an unfitted object still transforms.
void build_replace_missing_values(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName, estimator_bases(mod))
        .method("__init__", {"self", "missing_values", qv::arg("filling_values", mod.get("np").attr("nan"))}, init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit_recording_features)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string().preserves_dtype({})))
        .finish();
}

}  // namespace exportable
