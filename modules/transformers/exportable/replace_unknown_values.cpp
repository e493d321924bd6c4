// NumpyReplaceUnknownValues: learns each column's known values once, then
// replaces every cell not among them.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

// Serves both as the class name and as the prefix of the debug messages.
constexpr const char *kName = "NumpyReplaceUnknownValues";

// Each None argument is replaced independently. The marker default is the module's
// global_missing_values_reference_list object itself, not a copy, which is why learn() copies a
// tuple before handing it on.
py::object init(Call &c) {
    py::handle self = c.self();
    py::handle known = c.arg("known_values_list"), filling = c.arg("filling_values");
    py::handle markers = c.arg("missing_values_reference_list"), filling_list = c.arg("filling_values_list");
    self.attr("missing_values_reference_list") =
        markers.is_none() ? c.g("global_missing_values_reference_list") : py::reinterpret_borrow<py::object>(markers);
    self.attr("known_values_list") = known.is_none() ? py::list() : py::reinterpret_borrow<py::object>(known);
    self.attr("filling_values") =
        filling.is_none() ? c.g("np").attr("nan") : py::reinterpret_borrow<py::object>(filling);
    self.attr("filling_values_list") =
        filling_list.is_none() ? py::list() : py::reinterpret_borrow<py::object>(filling_list);
    return py::none();
}

// Indices of every column of X; none when X has no rows.
py::object column_indices(py::handle X) {
    py::object shape = X.attr("shape");
    py::ssize_t n = 0;
    // Example: shape (5, 3) gives range(3), shape (0, 3) gives range(0), and a 1-d shape (5,)
    // counts as one column, range(1).
    if (qv::truthy(shape[py::int_(0)])) n = py::len(shape) > 1 ? py::cast<py::ssize_t>(shape[py::int_(1)]) : 1;
    return qv::builtin("range")(n);
}

// The learned values are appended to `known` in place, so the list stored on self as
// known_values_list grows. No new list is stored.
void learn(py::handle self, py::handle X, py::handle known) {
    py::object get_categories = import_from("quarvel_libs.utils.array_kit", "numpy_get_categories");
    // The profiler appends the markers it discovers: a tuple (the package's
    // shared default above all) cannot take them, so it gets a private copy.
    py::object markers = self.attr("missing_values_reference_list");
    if (PyTuple_Check(markers.ptr())) markers = py::list(markers);
    // All or nothing: a failing column leaves the known values untouched.
    py::list learned;
    // categories_list2 receives the fresh list, so the profiler writes into it and not into
    // `known`.
    get_categories(X, column_indices(X), markers, py::arg("categories_list2") = learned);
    known.attr("extend")(learned);
}

// Learns only when known_values_list is an exact, empty list. A list passed at construction, a
// list subclass, or a list filled by an earlier fit is kept as it is, so a second fit on new data
// does not relearn.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c[1];
    // The feature count is reset on every fit, even when learning is skipped.
    record_n_features(self, X);
    py::object known = self.attr("known_values_list");
    if (PyList_CheckExact(known.ptr()) && PyList_GET_SIZE(known.ptr()) == 0) learn(self, X, known);
    return py::reinterpret_borrow<py::object>(self);
}

// Same order of steps as NumpyReplaceMissingValues. The untimed end message ends with ")\n", a
// trailing newline the other class does not write.
py::object transform(Call &c) {
    py::handle self = c.self(), X = c[1];
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y = c.g("numpy_replace_values")(X, py::arg("filling_value") = self.attr("filling_values"),
                                                py::arg("reference_values_list") = self.attr("known_values_list"),
                                                py::arg("invert_flag") = true);
    span.end(Y, ")\n");
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

// Unlike NumpyReplaceMissingValues, these tags neither drop requires_fit nor declare sparse input.
void build_replace_unknown_values(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .method("__init__",
                {"self", qv::arg("known_values_list", none), qv::arg("filling_values", none),
                 qv::arg("missing_values_reference_list", none), qv::arg("filling_values_list", none)},
                init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(SklearnTags().allow_nan().string().preserves_dtype({})))
        .finish();
}

}  // namespace exportable
