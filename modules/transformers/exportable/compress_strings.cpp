// CompressStrings: the columns a type list marks "char_str" compressed by
// compress_str_column; every other column, and every column the lists hold
// no entry for, passes unchanged.
#include <optional>

#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "CompressStrings";

py::object init(Call &c) {
    // A None type list or marker list is stored as an empty list, so entry finds nothing for any
    // column and compress copies every column unchanged.
    py::handle self = c.self(), dtypes = c.arg("dtypes_list"), misslists = c.arg("misslist_list");
    py::handle markers = c.arg("missing_values_reference_list");
    self.attr("compress_type") = c.arg("compress_type");
    self.attr("dtypes_list") = dtypes.is_none() ? py::list() : py::reinterpret_borrow<py::object>(dtypes);
    self.attr("misslist_list") = misslists.is_none() ? py::list() : py::reinterpret_borrow<py::object>(misslists);
    self.attr("activate_flag") = c.arg("activate_flag");
    // Only None falls back to the module-wide marker list; any other value, even an empty list, is
    // kept as given.
    self.attr("missing_values_reference_list") =
        markers.is_none() ? c.g("global_missing_values_reference_list") : py::reinterpret_borrow<py::object>(markers);
    return py::none();
}

// entries[j], or nothing when the list ends before j.
std::optional<py::object> entry(py::handle entries, py::ssize_t j) {
    // Only IndexError means the list has ended; any other failure of the lookup is raised again.
    // For a two-item list, j = 3 gives nullopt.
    PyObject *item = PySequence_GetItem(entries.ptr(), j);
    if (item) return py::reinterpret_steal<py::object>(item);
    if (!PyErr_ExceptionMatches(PyExc_IndexError)) qv::throw_current();
    PyErr_Clear();
    return std::nullopt;
}

// Only the width is recorded; unlike transform, fit does not assert that X is 2-D.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

py::object compress(const Call &c, py::handle self, py::handle X) {
    // Compression writes into this copy, so the caller's X keeps its cells.
    py::object Y = X.attr("copy")();
    py::ssize_t cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    py::object dtypes = self.attr("dtypes_list"), misslists = self.attr("misslist_list");
    py::object all_rows = qv::full_slice();
    py::str char_str("char_str");
    for (py::ssize_t j = 0; j < cols; ++j) {
        std::optional<py::object> type_word = entry(dtypes, j);
        std::optional<py::object> markers = entry(misslists, j);
        // A column is compressed only when both lists reach j and the type word equals "char_str".
        // With types ["char_str", "char_str"] and one marker entry, only column 0 is compressed.
        if (!type_word || !markers || !qv::eq(*type_word, char_str)) continue;
        py::tuple column = py::make_tuple(all_rows, j);
        // Each pass reads only its own column of Y, so that column still holds X's cells when it
        // is compressed.
        py::object compressed = c.g("compress_str_column")(Y[column], *markers, self.attr("compress_type"));
        Y[column] = compressed;
    }
    return Y;
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    // The shape check, validation and width check run before the span opens and whether or not the
    // switch is on.
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y =
        qv::truthy(self.attr("activate_flag")) ? compress(c, self, X) : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_compress_strings(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .doc("\n    Removes spaces and special characters from string columns of a numpy array\n    ")
        .method("__init__",
                {"self", qv::arg("compress_type", py::str("string")), qv::arg("dtypes_list", none),
                 qv::arg("misslist_list", none), qv::arg("missing_values_reference_list", none),
                 qv::arg("activate_flag", py::bool_(true))},
                init)
        .method("fit", {"self", "X", qv::arg("y", none)}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string()))
        .finish();
}

}  // namespace exportable
