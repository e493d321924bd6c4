// Sign and distinct-count tests.
#include <optional>

#include "checks.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/compat.hpp"
#include "qv/exact_str.hpp"

namespace column_checks {
namespace { namespace QV_FILE_NS {

// np.min(dfc), with a data frame reduced per column as the package expects.
py::object column_min(Call &c, py::handle dfc) { return qv::compat::np_min(c.g("np"), dfc); }

py::object compare_min(Call &c, int op) {
    py::object lowest = column_min(c, c[0]);
    return qv::rich_compare(lowest, py::int_(0), op);
}

// np.unique(dfc), logging the inputs when it fails. The diagnostics read
// pandas-only attributes, so they may fail themselves on a numpy array; the
// caller must still see the original exception.
py::object logged_unique(Call &c) {
    py::handle dfc = c[0];
    return qv::guarded([&] { return c.g("np").attr("unique")(dfc); },
                       [&](py::handle e) {
                           qv::log_error_exc(c, py::str("exception "), e);
                           qv::log_debug(c, [&] { return py::type::of(dfc); });
                           qv::log_debug(c, [&] { return py::reinterpret_borrow<py::object>(dfc); });
                           qv::log_debug(c, [&] { return dfc.attr("isnull")().attr("any")(); });
                       });
}

struct Distinct {
    size_t count;
    double ratio;
};

// len(np.unique(x)) for a non-empty 1-D object ndarray holding only exact str;
// nullopt for any other input, before anything is done. np.unique sorts with
// < and splits runs where != holds; on exact str both follow the code points
// (a total order whose ties are exactly the equal strings) and neither can
// raise, so its count is the number of distinct strings a hash set of the same
// equality holds. NaN, None, numbers, str subclasses (own __eq__/__lt__) and
// mixed columns, whose sort may raise or order by other rules, go to np.unique.
std::optional<size_t> exact_str_distinct(const Call &c, py::handle x) {
    if (!qv::is_exact_ndarray(x) || qv::dtype_kind(x) != 'O') return std::nullopt;
    qv::ArrayView v(x);
    if (v.ndim() != 1 || v.size() == 0) return std::nullopt;
    if (!qv::bound_at_load(c, "np.unique")) return std::nullopt;
    const py::ssize_t n = v.size();
    for (py::ssize_t i = 0; i < n; ++i)
        if (!PyUnicode_CheckExact(v.obj1(i))) return std::nullopt;
    qv::ExactStrSet seen;
    PyObject *last = nullptr;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *s = v.obj1(i);
        if (s == last) continue;  // runs of one object are common in label columns
        last = s;
        seen.insert(s);
    }
    return seen.size();
}

Distinct distinct_ratio(Call &c) {
    std::optional<size_t> fast = exact_str_distinct(c, c[0]);
    size_t count = fast ? *fast : py::len(logged_unique(c));
    size_t rows = py::len(c[0]);
    if (rows == 0) qv::raise(PyExc_ZeroDivisionError, "float division");
    return {count, static_cast<double>(count) / static_cast<double>(rows)};
}

size_t distinct_count(Call &c) {
    std::optional<size_t> fast = exact_str_distinct(c, c[0]);
    return fast ? *fast : py::len(c.g("np").attr("unique")(c[0]));
}

}}  // namespace

py::object is_positive(Call &c) { using namespace QV_FILE_NS; return compare_min(c, Py_GT); }

py::object is_non_negative(Call &c) { using namespace QV_FILE_NS; return compare_min(c, Py_GE); }

py::object is_not_all_non_negative(Call &c) {
    py::object verdict = c.g("is_non_negative")(c[0]);
    return py::bool_(!qv::compat::pandas_bool(verdict));
}

py::object is_categorical(Call &c) {
    using namespace QV_FILE_NS;
    Distinct d = distinct_ratio(c);
    return py::bool_((d.count < 20 && d.ratio < 0.1) || d.count == 2);
}

py::object is_lt80pc_unique_int(Call &c) { using namespace QV_FILE_NS; return py::bool_(distinct_ratio(c).ratio < 0.8); }

py::object is_constant(Call &c) { using namespace QV_FILE_NS; return py::bool_(distinct_count(c) == 1); }

py::object is_categorical_mult_cats(Call &c) {
    using namespace QV_FILE_NS;
    py::object categorical = c.g("is_categorical")(c[0]);
    if (!qv::truthy(categorical)) return categorical;
    return py::bool_(distinct_count(c) > 2);
}

py::object is_not_categorical(Call &c) { return py::bool_(!qv::truthy(c.g("is_categorical")(c[0]))); }

}  // namespace column_checks
