// CatImputer: a SimpleImputer inside the protocol, behind the activation switch.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "object_positions.hpp"
#include "protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/compat.hpp"
#include "qv/exact_str.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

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

// The texts of one column counted by value, the first object seen standing
// for each text.
class TextCounts {
public:
    void add(PyObject *text, std::int64_t count) {
        auto [at, fresh] = by_value_.try_emplace(text, keys_.size());
        if (fresh) {
            keys_.push_back(text);
            counts_.push_back(0);
        }
        counts_[at->second] += count;
    }
    // The most frequent text, the smallest in code-point order among ties;
    // nullptr for an empty column.
    PyObject *most_frequent() const {
        PyObject *best = nullptr;
        std::int64_t best_count = 0;
        for (size_t k = 0; k < keys_.size(); ++k)
            if (counts_[k] > best_count || (counts_[k] == best_count && PyUnicode_Compare(keys_[k], best) < 0)) {
                best = keys_[k];
                best_count = counts_[k];
            }
        return best;
    }

private:
    qv::ExactStrMap<size_t> by_value_;
    std::vector<PyObject *> keys_;
    std::vector<std::int64_t> counts_;
};

bool exact_float_nan(PyObject *o) { return PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)); }

// The column's cells counted by object, then by text. False for a cell that
// is neither an exact text nor a NaN float.
bool count_texts(const ObjectPositions &objects, const std::vector<std::int64_t> &cells, TextCounts &texts) {
    for (size_t k = 0; k < cells.size(); ++k) {
        PyObject *o = objects.objects()[k];
        if (PyUnicode_CheckExact(o))
            texts.add(o, cells[k]);
        else if (!exact_float_nan(o))
            return false;
    }
    return true;
}

// SimpleImputer("most_frequent", nan).fit of a non-empty 2-D object ndarray
// of exact texts and NaN floats: its statistics counted natively, and its fit
// run on the first row alone for the rest of its state. Proof: the fit keeps
// from such data only the width, the element type (object) and the
// statistics; with no indicator each statistic is, over the column's cells
// that are not NaN (X != X), the Counter's most common count and the min()
// of the texts having it, the first object seen standing for each text (a
// Counter key); exact texts hash, compare and order by code points, which
// cannot fail. A column without texts gets np.nan, or 0 when empty features
// are kept. False, before the imputer is touched, for anything else.
bool fit_most_frequent_natively(py::handle imputer, py::handle X, py::handle y) {
    bool keep_empty = false;
    if (!nan_simple_imputer(imputer, "most_frequent", keep_empty)) return false;
    if (!qv::is_exact_ndarray(X) || qv::dtype_kind(X) != 'O') return false;
    qv::ArrayView view(X);
    if (view.ndim() != 2 || view.shape(0) == 0 || view.shape(1) == 0) return false;
    const py::ssize_t cols = view.shape(1);
    std::vector<ObjectPositions> objects(static_cast<size_t>(cols));
    std::vector<std::vector<std::int64_t>> cells(static_cast<size_t>(cols));
    each_object_cell(view, [&](py::ssize_t, py::ssize_t j, PyObject *cell) {
        const std::int64_t at = objects[j](cell);
        std::vector<std::int64_t> &counts = cells[j];
        if (at == static_cast<std::int64_t>(counts.size())) counts.push_back(0);
        ++counts[at];
        return true;
    });
    std::vector<TextCounts> texts(static_cast<size_t>(cols));
    for (py::ssize_t j = 0; j < cols; ++j)
        if (!count_texts(objects[j], cells[j], texts[j])) return false;
    py::array statistics = qv::new_object_array({cols});
    qv::ArrayView out(statistics);
    py::object empty = keep_empty ? py::object(py::int_(0)) : import_from("numpy", "nan");
    for (py::ssize_t j = 0; j < cols; ++j) {
        PyObject *best = texts[j].most_frequent();
        qv::store_object(out.ptr1(j), best ? best : empty.ptr());
    }
    imputer.attr("fit")(X[py::slice(0, 1, 1)], y);
    imputer.attr("statistics_") = statistics;
    return true;
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X"), y = c.arg("y");
    assert_2d(X);
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    if (qv::truthy(self.attr("activate_flag"))) {
        py::object imputer = self.attr("imputer");
        if (!fit_most_frequent_natively(imputer, X, y)) imputer.attr("fit")(X, y);
    }
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

// The imputer's statistics when they are all exact texts and its transform of
// object data is "a copy with each NaN cell set to its column's statistic":
// the exact class with strategy "most_frequent", a NaN marker, no indicator,
// copy on, fitted on object data of this width without feature names, and
// plain ndarray output. Empty otherwise.
std::vector<PyObject *> text_statistics(py::handle imputer, py::ssize_t cols) {
    bool keep_empty = false;
    if (!nan_simple_imputer(imputer, "most_frequent", keep_empty)) return {};
    for (const char *name : {"statistics_", "n_features_in_", "_fit_dtype", "_fill_dtype"})
        if (!has_attr(imputer, name)) return {};
    if (has_attr(imputer, "feature_names_in_") || imputer.attr("copy").ptr() != Py_True) return {};
    for (const char *name : {"_fit_dtype", "_fill_dtype"}) {
        py::object dtype = imputer.attr(name);
        if (!py::isinstance<py::dtype>(dtype) || py::reinterpret_borrow<py::dtype>(dtype).kind() != 'O') return {};
    }
    if (!qv::eq(imputer.attr("n_features_in_"), py::int_(cols)) || !default_output(imputer)) return {};
    py::object stats = imputer.attr("statistics_");
    if (!qv::is_exact_ndarray(stats) || qv::dtype_kind(stats) != 'O') return {};
    qv::ArrayView sv(stats);
    if (sv.ndim() != 1 || sv.size() != cols) return {};
    std::vector<PyObject *> fill(static_cast<size_t>(cols));
    for (py::ssize_t j = 0; j < cols; ++j)
        if (!PyUnicode_CheckExact(fill[j] = sv.obj1(j))) return {};
    return fill;
}

// SimpleImputer.transform of a non-empty, C- or Fortran-contiguous 2-D object
// ndarray of exact texts and exact floats, for an imputer text_statistics
// admits. Proof: its validation keeps the object dtype seen in fit and copies
// X in order "K" (the same memory order); its mask X != X is false for exact
// texts and true for exact floats only at NaN; no statistic is NaN, so no
// column is dropped or warned about, and each masked cell gets its column's
// statistic object (astype(object) keeps the objects); with no indicator and
// default output that copy is the result. nullopt, with nothing written but
// our own new array, otherwise.
std::optional<py::object> imputed_natively(py::handle imputer, py::handle X) {
    if (!qv::is_exact_ndarray(X) || qv::dtype_kind(X) != 'O') return std::nullopt;
    qv::ArrayView view(X);
    if (view.ndim() != 2 || view.shape(0) == 0 || view.shape(1) == 0) return std::nullopt;
    const int flags = py::detail::array_proxy(X.ptr())->flags;
    const bool c_order = flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_;
    if (!c_order && !(flags & py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_)) return std::nullopt;
    const std::vector<PyObject *> fill = text_statistics(imputer, view.shape(1));
    if (fill.empty()) return std::nullopt;
    py::object np = qv::import_module("numpy");
    py::object Y = np.attr("empty")(py::make_tuple(view.shape(0), view.shape(1)), py::arg("dtype") = np.attr("object_"),
                                    py::arg("order") = c_order ? "C" : "F");
    qv::ArrayView out(Y);
    bool done = each_object_cell(view, [&](py::ssize_t i, py::ssize_t j, PyObject *cell) {
        PyObject *value = cell;
        if (PyFloat_CheckExact(cell)) {
            if (std::isnan(PyFloat_AS_DOUBLE(cell))) value = fill[j];
        } else if (!PyUnicode_CheckExact(cell)) {
            return false;
        }
        qv::store_object(out.ptr2(i, j), value);
        return true;
    });
    if (!done) return std::nullopt;
    return Y;
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y = py::reinterpret_borrow<py::object>(X);
    if (qv::truthy(self.attr("activate_flag"))) {
        py::object imputer = self.attr("imputer");
        std::optional<py::object> fast = imputed_natively(imputer, X);
        Y = fast ? *fast : imputer.attr("transform")(X);
    }
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_cat_imputer(qv::Module &mod) {
    using namespace QV_FILE_NS;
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
