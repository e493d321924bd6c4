// CatImputer: a SimpleImputer inside the protocol, behind the activation switch.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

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

// The texts of one column counted by value: the first object seen for each
// text, and its count. Cells repeat a few objects, so a cache by address
// spares most hash lookups.
class TextCounts {
public:
    void add(PyObject *text) {
        const uint64_t address = reinterpret_cast<uintptr_t>(text);
        Slot &slot = cache_[(address * 0x9E3779B97F4A7C15ull) >> (64 - kCacheBits)];
        if (slot.text != text) {
            auto found = by_value_.find(text);
            size_t at = found != by_value_.end() ? found->second : keys_.size();
            if (at == keys_.size()) {
                by_value_.emplace(text, at);
                keys_.push_back(text);
                counts_.push_back(0);
            }
            slot = Slot{text, at};
        }
        ++counts_[slot.at];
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
    // The column holds its texts alive, so an address stays one text.
    static constexpr int kCacheBits = 10;
    struct Slot {
        PyObject *text = nullptr;
        size_t at = 0;
    };
    std::vector<Slot> cache_ = std::vector<Slot>(size_t(1) << kCacheBits);
    qv::ExactStrMap<size_t> by_value_;
    std::vector<PyObject *> keys_;
    std::vector<std::int64_t> counts_;
};

bool exact_float_nan(PyObject *o) { return PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)); }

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
    const py::ssize_t rows = view.shape(0), cols = view.shape(1);
    std::vector<TextCounts> counts(static_cast<size_t>(cols));
    for (py::ssize_t i = 0; i < rows; ++i)
        for (py::ssize_t j = 0; j < cols; ++j) {
            PyObject *cell = view.obj2(i, j);
            if (PyUnicode_CheckExact(cell))
                counts[j].add(cell);
            else if (!exact_float_nan(cell))
                return false;
        }
    py::array statistics = qv::new_object_array({cols});
    qv::ArrayView out(statistics);
    py::object empty = keep_empty ? py::object(py::int_(0)) : import_from("numpy", "nan");
    for (py::ssize_t j = 0; j < cols; ++j) {
        PyObject *best = counts[j].most_frequent();
        qv::store_object(out.ptr1(j), best ? best : empty.ptr());
    }
    imputer.attr("fit")(X[py::slice(0, 1, 1)], y);
    imputer.attr("statistics_") = statistics;
    return true;
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c[1], y = c.arg("y");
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
