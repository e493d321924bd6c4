// NumpyColumnSelector: X[:, columns], with numpy's own rules and errors.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "NumpyColumnSelector";

py::object init(Call &c) {
    py::handle columns = c.arg("columns");
    // None becomes an empty list, which transform treats as "keep every column".
    c.self().attr("columns") = columns.is_none() ? py::list() : py::reinterpret_borrow<py::object>(columns);
    return py::none();
}

py::object transform(Call &c) {
    // X is taken as the first positional argument after self.
    py::handle self = c.self(), X = c[1];
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object columns = self.attr("columns");
    py::object Y;
    // A falsy columns value, such as an empty list, returns X itself and not a copy. Otherwise
    // numpy indexing picks the columns, so columns [0, 2] on a 5x4 array give 5x2, and numpy
    // raises its own error for a bad index.
    if (qv::truthy(columns)) {
        Y = X[py::make_tuple(qv::full_slice(), columns)];
    } else {
        Y = py::reinterpret_borrow<py::object>(X);
    }
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_numpy_column_selector(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName, estimator_bases(mod))
        .method("__init__", {"self", qv::arg("columns", py::none())}, init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit_recording_features)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string()))
        .finish();
}

}  // namespace exportable
