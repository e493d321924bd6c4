// NumImputer: a SimpleImputer that keeps the column count, putting a column
// of zeros back where the imputer leaves out a column missing throughout.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/compat.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "NumImputer";

bool constant_strategy(py::handle self) { return qv::eq(self.attr("strategy"), py::str("constant")); }

py::object init(Call &c) {
    py::handle self = c.self(), strategy = c.arg("strategy"), missing = c.arg("missing_values");
    self.attr("strategy") = strategy;
    self.attr("missing_values") = missing;
    self.attr("activate_flag") = c.arg("activate_flag");
    // Further keyword arguments are accepted and dropped.
    self.attr("imputer") = qv::compat::simple_imputer(c.g("SimpleImputer"), strategy, missing);
    return py::none();
}

// ---- plain kernels over a 2-D grid of doubles -------------------------------

// A 2-D ndarray whose cells read as doubles without any Python call: an object
// array of exact floats (numpy's float64 cast of such a cell is its double) or
// a float64 array in native byte order; C- or Fortran-contiguous, the memory
// order being the one numpy's order="K" copies keep.
struct DoubleGrid {
    qv::ArrayView view;
    bool objects;
    bool fortran;  // Fortran-contiguous and not C-contiguous
    py::ssize_t rows() const { return view.shape(0); }
    py::ssize_t cols() const { return view.shape(1); }
    // Memory order runs along lines: rows when C-ordered, columns otherwise.
    py::ssize_t lines() const { return fortran ? cols() : rows(); }
    py::ssize_t line_length() const { return fortran ? rows() : cols(); }
    const char *line(py::ssize_t k) const { return fortran ? view.ptr2(0, k) : view.ptr2(k, 0); }
};

// Cell k of a contiguous line as a double; false for an object that is not an
// exact float, before anything of it but its type is read.
template <bool Objects>
inline bool read_cell(const char *line, py::ssize_t k, double &v) {
    if constexpr (Objects) {
        PyObject *o = qv::ArrayView::object_at(line + k * py::ssize_t(sizeof(PyObject *)));
        if (Py_TYPE(o) != &PyFloat_Type) return false;
        v = PyFloat_AS_DOUBLE(o);
    } else {
        v = qv::ArrayView::value_at<double>(line + k * py::ssize_t(sizeof(double)));
    }
    return true;
}

// visit(line, k, v) for every cell in memory order (cell k of line `line`);
// false as soon as a cell is not an exact float or visit returns false. The
// dtype is tested once, outside the loops, and each line is read through its
// own pointer.
template <class F>
bool each_cell(const DoubleGrid &g, F &&visit) {
    auto run = [&](auto objects) {
        constexpr bool kObjects = decltype(objects)::value;
        const py::ssize_t lines = g.lines(), length = g.line_length();
        for (py::ssize_t l = 0; l < lines; ++l) {
            const char *line = g.line(l);
            for (py::ssize_t k = 0; k < length; ++k) {
                double v;
                if (!read_cell<kObjects>(line, k, v) || !visit(l, k, v)) return false;
            }
        }
        return true;
    };
    return g.objects ? run(std::true_type{}) : run(std::false_type{});
}

std::optional<DoubleGrid> double_grid(py::handle X) {
    if (!qv::is_exact_ndarray(X)) return std::nullopt;
    auto arr = py::reinterpret_borrow<py::array>(X);
    if (arr.ndim() != 2 || arr.shape(0) == 0 || arr.shape(1) == 0) return std::nullopt;
    py::dtype dt = arr.dtype();
    bool objects = dt.kind() == 'O';
    if (!objects && !(dt.kind() == 'f' && dt.itemsize() == 8 && qv::native_byte_order(dt))) return std::nullopt;
    const int flags = py::detail::array_proxy(arr.ptr())->flags;
    bool c_order = flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_;
    bool f_order = flags & py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_;
    if (!c_order && !f_order) return std::nullopt;
    return DoubleGrid{qv::ArrayView(X), objects, !c_order};
}

py::array_t<double> new_like(const DoubleGrid &g) {
    std::vector<py::ssize_t> shape{g.rows(), g.cols()};
    if (g.fortran) return py::array_t<double, py::array::f_style>(shape);
    return py::array_t<double, py::array::c_style>(shape);
}

// ---- fit --------------------------------------------------------------------

// The columns that is_all_missing(X[:, j], nan) finds missing throughout, the
// sums and counts of the numbers of each column, and, when asked for, the
// float64 array numpy's cast of X gives, in one pass. The same as the general
// steps while is_all_missing is the function bound at load and the marker is
// a NaN: it then tests each cell for NaN alone, natively for exact floats and
// float64, and never raises.
struct FitInput {
    py::list bad_columns;
    py::object as_float64;  // empty unless asked for
    // Summed in memory order: row after row when X is C-ordered.
    std::vector<double> sums;
    std::vector<std::int64_t> counts;
};

const qv::BoundNames kFitNames{"is_all_missing"};

std::optional<DoubleGrid> nan_marked_grid(const Call &c, py::handle X, py::handle missing) {
    if (!kFitNames.intact(c) || !qv::is_float_nan(missing)) return std::nullopt;
    return double_grid(X);
}

// With want_filled, the float64 cast has its NaN cells as 0.0: np.ma's
// filled(0) of it.
std::optional<FitInput> fit_input(const DoubleGrid &g, py::handle X, bool want_float64, bool want_filled = false) {
    const py::ssize_t cols = g.cols(), length = g.line_length();
    FitInput out;
    out.sums.assign(static_cast<size_t>(cols), 0.0);
    out.counts.assign(static_cast<size_t>(cols), 0);
    double *sums = out.sums.data(), *dest = nullptr;
    std::int64_t *counts = out.counts.data();
    if ((want_float64 && g.objects) || want_filled) {
        py::array_t<double> copy = new_like(g);
        dest = copy.mutable_data();
        out.as_float64 = copy;
    } else if (want_float64) {
        out.as_float64 = py::reinterpret_borrow<py::object>(X);
    }
    const bool fortran = g.fortran;
    bool read = each_cell(g, [&](py::ssize_t line, py::ssize_t k, double v) {
        const py::ssize_t j = fortran ? line : k;
        if (!std::isnan(v)) {
            sums[j] += v;
            ++counts[j];
        }
        if (dest) dest[line * length + k] = want_filled && std::isnan(v) ? 0.0 : v;
        return true;
    });
    if (!read) return std::nullopt;
    for (py::ssize_t j = 0; j < cols; ++j)
        if (!counts[j]) out.bad_columns.append(j);
    return out;
}

// Whether SimpleImputer.fit casts X to float64 (order "K") and works on that
// alone, so that handing it the same cast made natively leaves the same
// statistics and state: the exact class with strategy "mean" or "median".
bool fits_on_float64_cast(py::handle imputer) {
    if (py::type::of(imputer).ptr() != import_from("sklearn.impute", "SimpleImputer").ptr()) return false;
    py::object strategy = imputer.attr("strategy");
    return qv::eq(strategy, py::str("mean")) || qv::eq(strategy, py::str("median"));
}

// Whether fit_mean_natively applies: a grid of two columns or more, and a
// SimpleImputer("mean") as nan_simple_imputer admits.
bool mean_fits_natively(py::handle imputer, const DoubleGrid &g, bool &keep_empty) {
    return g.cols() >= 2 && nan_simple_imputer(imputer, "mean", keep_empty);
}

// numpy sums a Fortran-ordered array along axis 0 column by column, pairwise:
// its own sum of the same filled(0) array, in the same order, gives the bits
// np.ma.sum gives (filled(0).sum(axis=0)); the native sums stand in for it on
// C-ordered grids only.
// Quietly: a sum that fails the quotient test sends the fit to the imputer,
// which warns or raises for itself.
void sum_filled_by_numpy(FitInput &in) {
    py::object np = qv::import_module("numpy");
    py::object quiet = np.attr("errstate")(py::arg("all") = "ignore");
    quiet.attr("__enter__")();
    py::object reduced;
    try {
        reduced = np.attr("add").attr("reduce")(in.as_float64, 0);
    } catch (...) {
        quiet.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
    quiet.attr("__exit__")(py::none(), py::none(), py::none());
    py::array_t<double> sums = reduced;
    const double *s = sums.data();
    for (size_t j = 0; j < in.sums.size(); ++j) in.sums[j] = s[j];
    in.as_float64 = py::object();
}

// The first row of the grid as a new 1-row float64 array: the cells were
// read as exact floats already.
py::array_t<double> first_row(const DoubleGrid &g) {
    py::array_t<double, py::array::c_style> row({py::ssize_t(1), g.cols()});
    double *dest = row.mutable_data();
    for (py::ssize_t j = 0; j < g.cols(); ++j)
        dest[j] = g.objects ? PyFloat_AS_DOUBLE(g.view.obj2(0, j)) : g.view.val2<double>(0, j);
    return row;
}

// Whether each column's mean is the quotient np.ma.mean leaves unmasked: it
// masks one whose |sum| * tiny >= count (tiny the least normal double), so a
// huge or overflowed sum gives NaN, or 0 when empty columns are kept. An
// infinite cell, which the imputer's validation refuses, leaves its column's
// sum infinite or NaN and fails the test too. Such data are fitted by the
// imputer itself.
bool plain_quotients(const FitInput &in) {
    constexpr double tiny = std::numeric_limits<double>::min();
    for (size_t j = 0; j < in.sums.size(); ++j)
        if (in.counts[j] && !(std::fabs(in.sums[j]) * tiny < static_cast<double>(in.counts[j]))) return false;
    return true;
}

// SimpleImputer("mean")'s statistics computed natively, and its fit run on
// the first row alone for the rest of its state, when mean_fits_natively and
// plain_quotients hold. Proof: its fit keeps from the data only the width,
// the element type (float64 from both arrays) and the statistics; for a NaN
// marker and no indicator each statistic is np.ma.mean over the column, that
// is the sum of the NaN-filled-with-0 column divided by its count of numbers
// (a quotient left unmasked), or the empty-column value when the count is 0.
// numpy sums a C-ordered array of two columns or more along axis 0 row after
// row, from +0.0, and adding the +0.0 of a filled cell changes no such sum,
// so skipping NaN cells gives the same bits; a Fortran-ordered grid's sums
// are numpy's own (sum_filled_by_numpy).
void fit_mean_natively(py::handle imputer, py::handle y, const DoubleGrid &g, const FitInput &in, bool keep_empty) {
    const double empty = keep_empty ? 0.0 : std::nan("");
    py::array_t<double> statistics(static_cast<py::ssize_t>(in.sums.size()));
    double *dest = statistics.mutable_data();
    for (size_t j = 0; j < in.sums.size(); ++j)
        dest[j] = in.counts[j] ? in.sums[j] / static_cast<double>(in.counts[j]) : empty;
    imputer.attr("fit")(first_row(g), y);
    imputer.attr("statistics_") = statistics;
}

// The general steps' bookkeeping: is_all_missing over each column of X.
py::list bad_columns_by_steps(const Call &c, py::handle X, py::handle missing) {
    py::object all_missing = c.g("is_all_missing");
    py::object all_rows = qv::full_slice();
    py::ssize_t cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    py::list bad_columns;
    for (py::ssize_t j = 0; j < cols; ++j)
        if (qv::truthy(all_missing(X[py::make_tuple(all_rows, j)], missing))) bad_columns.append(j);
    return bad_columns;
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X"), y = c.arg("y");
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    if (qv::truthy(self.attr("activate_flag"))) {
        py::object imputer_input = py::reinterpret_borrow<py::object>(X);
        if (!constant_strategy(self)) {
            py::object missing = self.attr("missing_values");
            std::optional<DoubleGrid> g = nan_marked_grid(c, X, missing);
            std::optional<FitInput> fast;
            bool mean_natively = false, keep_empty = false;
            if (g) {
                // The full float64 copy only where the imputer is handed it.
                py::object imputer = self.attr("imputer");
                mean_natively = mean_fits_natively(imputer, *g, keep_empty);
                fast = fit_input(*g, X, !mean_natively && fits_on_float64_cast(imputer), mean_natively && g->fortran);
                if (fast && mean_natively && g->fortran) sum_filled_by_numpy(*fast);
            }
            if (fast) {
                self.attr("bad_columns") = fast->bad_columns;
                if (mean_natively && plain_quotients(*fast)) {
                    fit_mean_natively(self.attr("imputer"), y, *g, *fast, keep_empty);
                    span.end(X);
                    return py::reinterpret_borrow<py::object>(self);
                }
                if (fast->as_float64) imputer_input = fast->as_float64;
            } else {
                self.attr("bad_columns") = bad_columns_by_steps(c, X, missing);
            }
        }
        self.attr("imputer").attr("fit")(imputer_input, y);
    }
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

// ---- transform --------------------------------------------------------------

// Zero columns back at the places of the columns the imputer left out; any
// failure leaves Y as the imputer gave it, and `restored` false.
py::object restore_empty_columns(const Call &c, py::handle self, py::object Y, bool &restored) {
    try {
        py::list insertion_indices;
        py::ssize_t i = 0;
        for (py::handle b : self.attr("bad_columns")) insertion_indices.append(b - py::int_(i++));
        py::object out = c.g("np").attr("insert")(Y, insertion_indices, 0, py::arg("axis") = 1);
        restored = true;
        return out;
    } catch (py::error_already_set &) {
        return Y;
    }
}

// The imputer also leaves out a column that held values at fit when its
// statistic is NaN, as np.ma.mean makes it for a sum beyond the float64
// range; no zero column stands in for such a column. Raises, naming the
// columns of NaN statistic that bad_columns does not list; does nothing
// when there are none or they cannot be read.
void refuse_left_out_columns(py::handle self) {
    py::list left_out;
    try {
        py::object bad = self.attr("bad_columns");
        py::ssize_t j = 0;
        for (py::handle v : self.attr("imputer").attr("statistics_")) {
            py::int_ column(j++);
            if (qv::is_float_nan(v) && !qv::contains(bad, column)) left_out.append(column);
        }
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        return;
    }
    if (py::len(left_out) == 0) return;
    qv::raise(PyExc_ValueError, "NumImputer: columns " + qv::to_std(qv::str(left_out)) +
                                    " held values at fit, but the imputer's statistic for them is NaN (their "
                                    "mean is too large for it), so it leaves them out");
}

// The fitted statistics when SimpleImputer.transform of float64 data is
// exactly "each NaN cell takes its column's statistic": the exact class,
// fitted on float data of this width without feature names, NaN as the
// marker, no indicator, no dropped or kept-empty column (every statistic a
// number), and plain ndarray output. nullopt otherwise.
std::optional<py::array_t<double>> plain_statistics(py::handle imputer, py::ssize_t cols) {
    if (py::type::of(imputer).ptr() != import_from("sklearn.impute", "SimpleImputer").ptr()) return std::nullopt;
    for (const char *name : {"statistics_", "n_features_in_", "_fit_dtype"})
        if (!has_attr(imputer, name)) return std::nullopt;
    if (has_attr(imputer, "feature_names_in_")) return std::nullopt;
    if (imputer.attr("add_indicator").ptr() != Py_False || imputer.attr("keep_empty_features").ptr() != Py_False)
        return std::nullopt;
    if (!qv::is_float_nan(imputer.attr("missing_values"))) return std::nullopt;
    py::object fit_dtype = imputer.attr("_fit_dtype");
    if (!py::isinstance<py::dtype>(fit_dtype) || py::reinterpret_borrow<py::dtype>(fit_dtype).kind() != 'f')
        return std::nullopt;
    if (!qv::eq(imputer.attr("n_features_in_"), py::int_(cols))) return std::nullopt;
    if (!default_output(imputer)) return std::nullopt;
    py::object stats = imputer.attr("statistics_");
    if (!qv::is_exact_ndarray(stats)) return std::nullopt;
    auto arr = py::reinterpret_borrow<py::array>(stats);
    if (arr.ndim() != 1 || arr.shape(0) != cols || !qv::is_float_dtype(arr.dtype(), 8) ||
        !qv::native_byte_order(arr.dtype()))
        return std::nullopt;
    qv::ArrayView sv(stats);
    py::array_t<double> out(cols);
    double *dest = out.mutable_data();
    for (py::ssize_t j = 0; j < cols; ++j) {
        dest[j] = sv.val1<double>(j);
        if (std::isnan(dest[j])) return std::nullopt;
    }
    return out;
}

// np.array(X, dtype=float64), imputer.transform and restore_empty_columns in
// one pass, when together they are a copy of X (memory order kept, as both the
// cast and the imputer's copy keep it and np.insert keeps a contiguous one)
// with each NaN cell set to its column's statistic: X a DoubleGrid, the
// imputer as plain_statistics admits, no column to restore, no infinite
// value (the imputer's validation would refuse it), and the numpy names the
// general steps call still those bound at load. nullopt, with nothing
// written but our own new array, otherwise.
const qv::BoundNames kTransformNames{"np.array", "np.insert"};

std::optional<py::object> imputed_natively(const Call &c, py::handle self, py::handle X) {
    if (!kTransformNames.intact(c)) return std::nullopt;
    std::optional<DoubleGrid> g = double_grid(X);
    if (!g) return std::nullopt;
    if (!constant_strategy(self)) {
        if (!has_attr(self, "bad_columns")) return std::nullopt;
        py::object bad = self.attr("bad_columns");
        if (!PyList_CheckExact(bad.ptr()) || PyList_GET_SIZE(bad.ptr()) != 0) return std::nullopt;
    }
    std::optional<py::array_t<double>> stats = plain_statistics(self.attr("imputer"), g->cols());
    if (!stats) return std::nullopt;
    const double *fill = stats->data();
    py::array_t<double> Y = new_like(*g);
    double *dest = Y.mutable_data();
    const bool fortran = g->fortran;
    const py::ssize_t length = g->line_length();
    bool done = each_cell(*g, [&](py::ssize_t line, py::ssize_t k, double v) {
        if (std::isinf(v)) return false;
        dest[line * length + k] = std::isnan(v) ? fill[fortran ? line : k] : v;
        return true;
    });
    if (!done) return std::nullopt;
    return py::object(Y);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y;
    bool restored = false;
    if (!qv::truthy(self.attr("activate_flag"))) {
        Y = py::reinterpret_borrow<py::object>(X);
    } else if (std::optional<py::object> fast = imputed_natively(c, self, X)) {
        Y = *fast;
    } else {
        py::object np = c.g("np");
        Y = np.attr("array")(X, py::arg("dtype") = np.attr("float64"));
        Y = self.attr("imputer").attr("transform")(Y);
        if (!constant_strategy(self)) Y = restore_empty_columns(c, self, Y, restored);
    }
    span.end(Y);
    return_trace(c, X, Y);
    if (!qv::eq(X.attr("shape"), Y.attr("shape"))) {
        if (restored) refuse_left_out_columns(self);
        if (Call::asserts_enabled()) qv::raise(PyExc_AssertionError);
    }
    return Y;
}

}}  // namespace

void build_num_imputer(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName, estimator_bases(mod))
        .doc("\n    This is a wrapper for numerical imputer\n    ")
        .method("__init__",
                {"self", "strategy", "missing_values", qv::arg("activate_flag", py::bool_(true)),
                 qv::starstar("kwargs")},
                init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(SklearnTags().allow_nan()))
        .finish();
}

}  // namespace exportable
