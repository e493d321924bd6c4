// ColumnSelector: keeps the columns at a list of positions through
// numpy_select_columns, recording whether it really selected.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "ColumnSelector";

// A list input counts as one column of its elements.
std::string list_aware_shape(py::handle X) {
    if (PyList_Check(X.ptr())) return std::to_string(PyList_GET_SIZE(X.ptr())) + "x1";
    return shape_text(X);
}

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("activate_flag") = c.arg("activate_flag");
    self.attr("columns_indices_list") = c.arg("columns_indices_list");
    self.attr("columns_selected_flag") = py::bool_(false);
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c[1];
    assert_2d(X);
    record_n_features(self, X);
    Span span(c, kName, "fit", X, list_aware_shape);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c[1];
    validate_input(c, X);
    // With the switch off an input of any width passes.
    if (has_attr(self, "n_features_in_") && qv::truthy(self.attr("activate_flag"))) check_n_features(self, X);
    Span span(c, kName, "transform", X, list_aware_shape);
    py::object Y;
    if (qv::truthy(self.attr("activate_flag"))) {
        // The caller's X, not the validated copy: lists select as lists.
        py::object pair = c.g("numpy_select_columns")(
            X, py::arg("columns_indices_list") = self.attr("columns_indices_list"));
        Y = pair[py::int_(0)];
        self.attr("columns_selected_flag") = pair[py::int_(1)];
    } else {
        self.attr("columns_selected_flag") = py::bool_(false);
        Y = py::reinterpret_borrow<py::object>(X);
    }
    // A list input is measured in both messages.
    span.end(PyList_Check(X.ptr()) ? X : py::handle(Y));
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_column_selector(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName, estimator_bases(mod))
        .method("__init__", {"self", "columns_indices_list", qv::arg("activate_flag", py::bool_(true))}, init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string()))
        .finish();
}

}  // namespace exportable
