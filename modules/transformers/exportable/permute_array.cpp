// NumpyPermuteArray: columns (axis 0) or rows (axis 1) put in the order of
// their keys, through numpy_permute_array.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "NumpyPermuteArray";

py::object init(Call &c) {
    py::handle self = c.self(), indices = c.arg("permutation_indices"), axis = c.arg("axis");
    // The defaults are an empty list of keys and axis 0, that is, the columns.
    self.attr("permutation_indices") = indices.is_none() ? py::list() : py::reinterpret_borrow<py::object>(indices);
    self.attr("axis") = axis.is_none() ? py::int_(0) : py::reinterpret_borrow<py::object>(axis);
    return py::none();
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object P = c.g("numpy_permute_array")(X, self.attr("permutation_indices"), self.attr("axis"));
    span.end(X, ")\n");
    // reshape(rows, -1) keeps P's first dimension and folds the rest into one, so a 5x3 result
    // stays 5x3 and the output is always 2-D.
    py::object Y = P.attr("reshape")(P.attr("shape")[py::int_(0)], -1);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_permute_array(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .method("__init__", {"self", qv::arg("permutation_indices", none), qv::arg("axis", none)}, init)
        .method("fit", {"self", "X", qv::arg("y", none)}, fit_recording_features)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string()))
        .finish();
}

}  // namespace exportable
