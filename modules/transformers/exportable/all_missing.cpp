// is_all_missing: whether every element of one column counts as missing.
// The per-element test runs natively over numeric buffers and over object
// arrays of floats; everything else goes through the interpreter.
#include <cmath>
#include <optional>
#include <vector>

#include "protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/dtypes.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "is_all_missing";

// True when every value is NaN or equals one of the markers.
template <class T>
bool all_nan_or_marked(const qv::ArrayView &x, const std::vector<double> &markers) {
    for (py::ssize_t i = 0; i < x.size(); ++i) {
        double v = static_cast<double>(x.val1<T>(i));
        if (std::isnan(v)) continue;
        bool marked = false;
        for (double m : markers) marked = marked || v == m;
        if (!marked) return false;
    }
    return true;
}

// The markers as doubles when comparing a number with them as numpy's isin
// does is comparing doubles: exact floats, and exact ints below 2**53 in
// magnitude (numpy compares them either as float64 or as integers, and for
// such ints both agree). nullopt otherwise.
std::optional<std::vector<double>> markers_as_doubles(py::handle std_bad) {
    std::vector<double> out;
    for (py::handle m : std_bad) {
        PyObject *o = m.ptr();
        if (PyFloat_CheckExact(o)) {
            out.push_back(PyFloat_AS_DOUBLE(o));
        } else if (PyLong_CheckExact(o)) {
            int overflow = 0;
            long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
            if (overflow || (v == -1 && PyErr_Occurred())) {
                PyErr_Clear();
                return std::nullopt;
            }
            if (!qv::exact_as_double(v)) return std::nullopt;
            out.push_back(static_cast<double>(v));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The per-element test of the NaN-marker branch, natively. It equals the
// general steps (float(v), np.isnan, np.isin(v, std_bad)) when x is a 1-D
// array of a numeric dtype in native byte order: every element converts to its double, so none can
// raise and stopping at the first non-missing one changes nothing; or a 1-D
// object array holding only exact floats (all of them are looked at first, so
// an element the general steps would refuse sends the call there instead);
// and only while the module's numpy names are the ones bound at load.
const qv::BoundNames kNativeTestNames{"np.isnan", "np.isin"};

std::optional<bool> all_missing_natively(const Call &c, py::handle x, py::handle std_bad) {
    if (!kNativeTestNames.intact(c) || !qv::is_exact_ndarray(x)) return std::nullopt;
    qv::ArrayView view(x);
    if (view.ndim() != 1) return std::nullopt;
    std::optional<std::vector<double>> markers = markers_as_doubles(std_bad);
    if (!markers) return std::nullopt;
    char kind = qv::dtype_kind(x);
    if (kind == 'O') {
        for (py::ssize_t i = 0; i < view.size(); ++i)
            if (!PyFloat_CheckExact(view.obj1(i))) return std::nullopt;
        bool all = true;
        for (py::ssize_t i = 0; i < view.size() && all; ++i) {
            double v = PyFloat_AS_DOUBLE(view.obj1(i));
            if (std::isnan(v)) continue;
            bool marked = false;
            for (double m : *markers) marked = marked || v == m;
            all = marked;
        }
        return all;
    }
    // The typed reads assume this machine's byte order.
    if (!qv::is_native_dtype(view.array().dtype())) return std::nullopt;
    bool result = false;
    long itemsize = static_cast<long>(view.array().itemsize());
    bool handled = qv::visit_number_dtype(kind, itemsize, [&](auto tag) {
        result = all_nan_or_marked<decltype(tag)>(view, *markers);
        return true;
    });
    if (!handled) return std::nullopt;
    return result;
}

// [v for v in bad_vals if not np.isnan(v)]
py::list non_nan_markers(const Call &c, py::handle bad_vals) {
    py::object isnan = c.g("np").attr("isnan");
    py::list out;
    for (py::handle v : bad_vals)
        if (!qv::truthy(isnan(v))) out.append(v);
    return out;
}

py::object is_all_missing(Call &c) {
    py::object x = py::reinterpret_borrow<py::object>(c.arg("x"));
    py::object bad_vals = py::reinterpret_borrow<py::object>(c.arg("bad_vals"));
    py::list std_bad;
    try {
        std_bad = non_nan_markers(c, bad_vals);
    } catch (py::error_already_set &) {
        // A single marker (NaN, a number) is not iterable: it becomes a list.
        py::list wrapped;
        wrapped.append(bad_vals);
        bad_vals = wrapped;
        std_bad = non_nan_markers(c, bad_vals);
    }
    py::ssize_t n_bad = static_cast<py::ssize_t>(py::len(bad_vals));
    py::ssize_t n_std = static_cast<py::ssize_t>(py::len(std_bad));
    if (Call::asserts_enabled() && !(n_std + 1 >= n_bad)) qv::raise(PyExc_AssertionError);
    py::object np = c.g("np");
    bool test_nan = n_std < n_bad;
    if (!test_nan) return np.attr("isin")(x, std_bad).attr("all")();

    std::optional<bool> fast = all_missing_natively(c, x, std_bad);
    if (fast) return np.attr("bool_")(*fast);
    py::object isnan = np.attr("isnan"), isin = np.attr("isin");
    bool all = true;
    for (py::handle v : x) {
        PyObject *as_float = PyNumber_Float(v.ptr());
        if (!as_float) qv::throw_current();
        bool missing = qv::truthy(isnan(py::reinterpret_steal<py::object>(as_float))) || qv::truthy(isin(v, std_bad));
        all = all && missing;
    }
    return np.attr("bool_")(all);
}

}}  // namespace

void build_is_all_missing(qv::Module &mod) { using namespace QV_FILE_NS; mod.def(kName, {"x", "bad_vals"}, is_all_missing); }

}  // namespace exportable
