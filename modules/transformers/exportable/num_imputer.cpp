// NumImputer: a SimpleImputer that keeps the column count, putting a column
// of zeros back where the imputer leaves out a column missing throughout.
#include <cmath>
#include <cstdint>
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

    // visit(i, j, v) in memory order; false as soon as a cell is not an exact
    // float or visit returns false.
    template <class F>
    bool each(F &&visit) const {
        const py::ssize_t n = rows(), m = cols();
        auto cell = [&](py::ssize_t i, py::ssize_t j) {
            if (!objects) return visit(i, j, view.val2<double>(i, j));
            PyObject *o = view.obj2(i, j);
            return PyFloat_CheckExact(o) && visit(i, j, PyFloat_AS_DOUBLE(o));
        };
        if (fortran) {
            for (py::ssize_t j = 0; j < m; ++j)
                for (py::ssize_t i = 0; i < n; ++i)
                    if (!cell(i, j)) return false;
        } else {
            for (py::ssize_t i = 0; i < n; ++i)
                for (py::ssize_t j = 0; j < m; ++j)
                    if (!cell(i, j)) return false;
        }
        return true;
    }
};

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

py::ssize_t offset(const DoubleGrid &g, py::ssize_t i, py::ssize_t j) {
    return g.fortran ? j * g.rows() + i : i * g.cols() + j;
}

// ---- fit --------------------------------------------------------------------

// The columns that is_all_missing(X[:, j], nan) finds missing throughout, and
// the float64 array numpy's cast of X gives (X itself when already float64),
// in one pass. The same as the general steps while is_all_missing is the
// function bound at load and the marker is a NaN: it then tests each cell for
// NaN alone, natively for exact floats and float64, and never raises.
struct FitInput {
    py::list bad_columns;
    py::object as_float64;
    // Row-order sums and counts of the numbers of each column, when X is
    // C-ordered with two columns or more (see mean_statistics).
    bool row_order = false;
    std::vector<double> sums;
    std::vector<std::int64_t> counts;
};

const qv::BoundNames kFitNames{"is_all_missing"};

std::optional<FitInput> fit_input(const Call &c, py::handle X, py::handle missing) {
    if (!kFitNames.intact(c) || !qv::is_float_nan(missing)) return std::nullopt;
    std::optional<DoubleGrid> g = double_grid(X);
    if (!g) return std::nullopt;
    std::vector<char> all_nan(static_cast<size_t>(g->cols()), 1);
    FitInput out;
    double *dest = nullptr;
    if (g->objects) {
        py::array_t<double> copy = new_like(*g);
        dest = copy.mutable_data();
        out.as_float64 = copy;
    } else {
        out.as_float64 = py::reinterpret_borrow<py::object>(X);
    }
    out.row_order = !g->fortran && g->cols() >= 2;
    out.sums.assign(static_cast<size_t>(g->cols()), 0.0);
    out.counts.assign(static_cast<size_t>(g->cols()), 0);
    bool read = g->each([&](py::ssize_t i, py::ssize_t j, double v) {
        if (!std::isnan(v)) {
            all_nan[j] = 0;
            out.sums[j] += v;
            ++out.counts[j];
        }
        if (dest) dest[offset(*g, i, j)] = v;
        return true;
    });
    if (!read) return std::nullopt;
    for (py::ssize_t j = 0; j < g->cols(); ++j)
        if (all_nan[j]) out.bad_columns.append(j);
    return out;
}

// The array SimpleImputer.fit is handed. For "mean" and "median" its input
// validation casts X to float64 (order "K") and works on that alone, so
// handing it the same cast made natively leaves the same statistics and state.
py::object imputer_fit_input(py::handle imputer, py::handle X, const std::optional<FitInput> &fast) {
    if (!fast || py::type::of(imputer).ptr() != import_from("sklearn.impute", "SimpleImputer").ptr())
        return py::reinterpret_borrow<py::object>(X);
    py::object strategy = imputer.attr("strategy");
    if (!qv::eq(strategy, py::str("mean")) && !qv::eq(strategy, py::str("median")))
        return py::reinterpret_borrow<py::object>(X);
    return fast->as_float64;
}

// SimpleImputer("mean")'s statistics computed natively, and its fit run on
// the first row alone for the rest of its state, when that is the state a fit
// on all of X leaves. Proof: its fit keeps from the data only the width, the
// element type (float64 from both arrays) and the statistics; for a NaN marker
// and no indicator each statistic is np.ma.mean over the column, that is the
// sum of the NaN-filled-with-0 column divided by its count of numbers, or the
// empty-column value when the count is 0. numpy sums a C-ordered array of two
// columns or more along axis 0 row after row, from +0.0, and adding the +0.0
// of a filled cell changes no such sum, so skipping NaN cells gives the same
// bits. False, before the imputer is touched, otherwise.
bool fit_mean_natively(py::handle imputer, py::handle y, const FitInput &in) {
    bool keep_empty = false;
    if (!in.row_order || !nan_simple_imputer(imputer, "mean", keep_empty)) return false;
    const double empty = keep_empty ? 0.0 : std::nan("");
    py::array_t<double> statistics(static_cast<py::ssize_t>(in.sums.size()));
    double *dest = statistics.mutable_data();
    for (size_t j = 0; j < in.sums.size(); ++j)
        dest[j] = in.counts[j] ? in.sums[j] / static_cast<double>(in.counts[j]) : empty;
    py::object first_row = in.as_float64[py::slice(0, 1, 1)];
    imputer.attr("fit")(first_row, y);
    imputer.attr("statistics_") = statistics;
    return true;
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    if (qv::truthy(self.attr("activate_flag"))) {
        py::object imputer_input = py::reinterpret_borrow<py::object>(X);
        if (!constant_strategy(self)) {
            py::object missing = self.attr("missing_values");
            std::optional<FitInput> fast = fit_input(c, X, missing);
            if (fast) {
                self.attr("bad_columns") = fast->bad_columns;
                py::object imputer = self.attr("imputer");
                if (fit_mean_natively(imputer, c.arg("y"), *fast)) {
                    span.end(X);
                    return py::reinterpret_borrow<py::object>(self);
                }
                imputer_input = imputer_fit_input(imputer, X, fast);
            } else {
                py::object all_missing = c.g("is_all_missing");
                py::object all_rows = qv::full_slice();
                py::ssize_t cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
                py::list bad_columns;
                for (py::ssize_t j = 0; j < cols; ++j)
                    if (qv::truthy(all_missing(X[py::make_tuple(all_rows, j)], missing))) bad_columns.append(j);
                self.attr("bad_columns") = bad_columns;
            }
        }
        self.attr("imputer").attr("fit")(imputer_input, c.arg("y"));
    }
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

// ---- transform --------------------------------------------------------------

// Zero columns back at the places of the columns the imputer left out; any
// failure leaves Y as the imputer gave it.
py::object restore_empty_columns(const Call &c, py::handle self, py::object Y) {
    try {
        py::list insertion_indices;
        py::ssize_t i = 0;
        for (py::handle b : self.attr("bad_columns")) insertion_indices.append(b - py::int_(i++));
        return c.g("np").attr("insert")(Y, insertion_indices, 0, py::arg("axis") = 1);
    } catch (py::error_already_set &) {
        return Y;
    }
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
    bool done = g->each([&](py::ssize_t i, py::ssize_t j, double v) {
        if (std::isinf(v)) return false;
        dest[offset(*g, i, j)] = std::isnan(v) ? fill[j] : v;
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
    if (!qv::truthy(self.attr("activate_flag"))) {
        Y = py::reinterpret_borrow<py::object>(X);
    } else if (std::optional<py::object> fast = imputed_natively(c, self, X)) {
        Y = *fast;
    } else {
        py::object np = c.g("np");
        Y = np.attr("array")(X, py::arg("dtype") = np.attr("float64"));
        Y = self.attr("imputer").attr("transform")(Y);
        if (!constant_strategy(self)) Y = restore_empty_columns(c, self, Y);
    }
    span.end(Y);
    return_trace(c, X, Y);
    if (Call::asserts_enabled() && !qv::eq(X.attr("shape"), Y.attr("shape"))) qv::raise(PyExc_AssertionError);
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
