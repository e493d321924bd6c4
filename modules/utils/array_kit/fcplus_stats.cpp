// FCplus: statistics checks, human measures, string / missing / timestamp
// findings and the class counts of a target.
#include <cmath>
#include <cstring>
#include <memory>

#include "fcplus.hpp"
#include "text_equal.hpp"
#include "qv/arrays.hpp"
#include "qv/compat_pandas_dates.hpp"

namespace array_kit::fcplus {

namespace { namespace QV_FILE_NS {

bool word_is(py::handle word, const char *text) { return qv::eq(word, py::str(text)); }

py::object as_float(py::handle v) {
    PyObject *r = PyNumber_Float(v.ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

// Element i (or i, j) of an array as Python indexing gives it.
py::object element(py::handle X, py::ssize_t i) {
    // PySequence_GetItem takes a C index; failures are raised as Python exceptions.
    PyObject *r = PySequence_GetItem(X.ptr(), i);
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}
// Tuple indexing, the same as X[i, j] in Python.
py::object element(py::handle X, py::ssize_t i, py::ssize_t j) { return X[py::make_tuple(i, j)]; }

// The figures of one check, as the interpreter combines them with a value.
struct Figures {
    // The handles are borrowed from the call's arguments and are valid only while the call lasts.
    py::handle mean, std_value, min, max, num_stds;
};

// k * value fails the check: too far from the mean, above max, below min.
bool fails_generic(const Figures &f, py::handle k, py::handle value) {
    // Works through the Python number protocol, so numpy scalars and ints keep their own
    // arithmetic. The tests run in order (distance, max, min), and the first true one returns.
    py::object elt = qv::number_op(PyNumber_Multiply, k, value);
    PyObject *a = PyNumber_Absolute(qv::number_op(PyNumber_Subtract, elt, f.mean).ptr());
    if (!a) qv::throw_current();
    py::object distance = py::reinterpret_steal<py::object>(a);
    if (qv::compare_true(distance, qv::number_op(PyNumber_Multiply, f.num_stds, f.std_value), Py_GT)) return true;
    if (qv::compare_true(elt, f.max, Py_GT)) return true;
    return qv::compare_true(elt, f.min, Py_LT);
}

// A Python number that numpy's float64 arithmetic uses exactly.
bool plain_number(py::handle o, double &out) {
    // Integers up to 2**50 in magnitude convert to double exactly. Exact floats are taken as they
    // are, NaN and infinities included.
    constexpr double kExactLimit = 1125899906842624.0;  // 2**50
    if (PyFloat_CheckExact(o.ptr())) {
        out = PyFloat_AS_DOUBLE(o.ptr());
        return true;
    }
    if (!PyLong_CheckExact(o.ptr())) return false;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(o.ptr(), &overflow);
    if (overflow || std::fabs(static_cast<double>(v)) > kExactLimit) return false;
    out = static_cast<double>(v);
    return true;
}

// The same check over a float64 / int64 buffer, for plain-number figures:
// every operation numpy would do on the scalars is then exact or the same
// IEEE operation in double. Values outside the exact range go through the
// interpreter one by one.
class NativeCheck {
public:
    // With |value| <= 2**31 and |factor| <= 2**20, the product is at most 2**51 in magnitude. That
    // is exact in a double, so it equals numpy's int64 result.
    static constexpr double kIntValueLimit = 2147483648.0;  // 2**31
    static constexpr double kIntFactorLimit = 1048576.0;    // 2**20

    // Accepts only an exact native-order float64 or int64 ndarray with 1 or 2 dimensions, and only
    // when all five figures are plain numbers. A false return leaves the check to the generic
    // path.
    bool prepare(py::handle X, const Figures &f) {
        if (!qv::is_exact_ndarray(X)) return false;
        array_ = py::reinterpret_borrow<py::array>(X);
        if (array_.ndim() != 1 && array_.ndim() != 2) return false;
        py::dtype dt = array_.dtype();
        if (!qv::native_byte_order(dt)) return false;
        if (dt.itemsize() != 8) return false;
        if (dt.kind() == 'f')
            is_int_ = false;
        else if (dt.kind() == 'i')
            is_int_ = true;
        else
            return false;
        double num_stds, std_value;
        if (!plain_number(f.mean, mean_) || !plain_number(f.min, min_) || !plain_number(f.max, max_) ||
            !plain_number(f.num_stds, num_stds) || !plain_number(f.std_value, std_value))
            return false;
        // num_stds * std_value is computed once by Python, so the native test compares against the
        // same rounded limit the interpreter would use.
        if (!plain_number(qv::number_op(PyNumber_Multiply, f.num_stds, f.std_value), limit_)) return false;
        return true;
    }

    // Must be called for each factor before any_fails, because it sets k_. Example: an int64 array
    // with factor 1 is native, but with factor 2**21 it is not.
    bool factor(py::handle k) {
        if (!plain_number(k, k_)) return false;
        int_factor_ = PyLong_CheckExact(k.ptr());
        return !(is_int_ && int_factor_ && std::fabs(k_) > kIntFactorLimit);
    }

    // Some value fails with the factor set by factor().
    bool any_fails(const Figures &f, py::handle k) const {
        // Walks the rows, then the columns of each row, using byte strides; a 1-D array is read as
        // rows x 1. The walk stops at the first failing value.
        py::ssize_t rows = array_.shape(0), cols = array_.ndim() == 2 ? array_.shape(1) : 1;
        py::ssize_t rs = array_.strides(0), cs = array_.ndim() == 2 ? array_.strides(1) : 0;
        const char *data = static_cast<const char *>(array_.data());
        for (py::ssize_t i = 0; i < rows; ++i)
            for (py::ssize_t j = 0; j < cols; ++j)
                if (fails_at(f, k, data + i * rs + j * cs, i, j)) return true;
        return false;
    }

private:
    bool fails_at(const Figures &f, py::handle k, const char *p, py::ssize_t i, py::ssize_t j) const {
        double x;
        if (is_int_) {
            std::int64_t v;
            std::memcpy(&v, p, sizeof v);
            // Integers beyond 2**31 are checked through the interpreter instead, on the element
            // that Python indexing returns.
            if (std::fabs(static_cast<double>(v)) > kIntValueLimit)
                return fails_generic(f, k, array_.ndim() == 2 ? element(array_, i, j) : element(array_, i));
            x = static_cast<double>(v);
        } else {
            std::memcpy(&x, p, sizeof x);
        }
        double elt = k_ * x;
        // If x is NaN, every comparison is false, so a NaN never fails here, just as it doesn't in
        // fails_generic.
        return std::fabs(elt - mean_) > limit_ || elt > max_ || elt < min_;
    }

    py::array array_;
    bool is_int_ = false, int_factor_ = false;
    double mean_ = 0, min_ = 0, max_ = 0, limit_ = 0, k_ = 0;
};

bool any_fails_generic(const Figures &f, py::handle X, py::handle k) {
    // The generic path reads each element through Python indexing: X[i] for 1-D input, otherwise
    // X[i, j] across shape[1] columns.
    py::ssize_t rows = rows_of(X);
    if (qv::eq(X.attr("ndim"), py::int_(1))) {
        for (py::ssize_t i = 0; i < rows; ++i)
            if (fails_generic(f, k, element(X, i))) return true;
        return false;
    }
    py::ssize_t cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    for (py::ssize_t i = 0; i < rows; ++i)
        for (py::ssize_t j = 0; j < cols; ++j)
            if (fails_generic(f, k, element(X, i, j))) return true;
    return false;
}

py::object human_measure(Call &c, py::object mean, py::object std_value, py::object min, py::object max,
                         py::object num_deviations, py::list factors) {
    // The string guard comes first. check_statistics is then looked up on FCplus at each call and
    // given the column and the fixed figures positionally.
    if (first_value_is_str(c, c[0])) return py::bool_(false);
    return c.g("FCplus").attr("check_statistics")(c[0], mean, std_value, min, max, num_deviations, factors);
}

template <class... T>
py::list list_of(T... items) {
    py::list l;
    (l.append(items), ...);
    return l;
}

// `label in misslist`; for str labels and a list of str markers the
// comparison is made here (the same == of two str objects).
class MarkerTest {
public:
    // The fast path is taken only when misslist is an exact list whose items are all exact str. A
    // single other item turns it off for the whole test.
    explicit MarkerTest(py::handle misslist) : misslist_(misslist) {
        plain_ = PyList_CheckExact(misslist.ptr());
        if (!plain_) return;
        for (py::handle m : misslist) {
            if (!PyUnicode_CheckExact(m.ptr())) {
                plain_ = false;
                return;
            }
            markers_.push_back(m.ptr());
        }
    }

    bool operator()(py::handle label) const {
        // Labels that are not exact str, including str subclasses, always take Python's `in`.
        if (plain_ && PyUnicode_CheckExact(label.ptr())) {
            for (PyObject *m : markers_)
                if (text_equal(m, label.ptr())) return true;
            return false;
        }
        return qv::contains(misslist_, label);
    }

private:
    // Borrowed: misslist must outlive the test, as the local object in getClasses does.
    py::handle misslist_;
    bool plain_ = false;
    std::vector<PyObject *> markers_;
};

// Counter's counting: one entry per distinct label in order of first
// occurrence, keyed by the first equal label met. str labels are grouped
// here; from the first label of another type on, a dict takes over with the
// labels met so far, as Counter's own dict would hold them.
class LabelCounter {
public:
    void add(py::handle label) {
        // While no dict has been started, exact str labels are found by hash in the position table
        // and compared with text_equal. record takes a returned position equal to fresh to mean a
        // new label.
        if (!dict_ && PyUnicode_CheckExact(label.ptr())) {
            PyObject *o = label.ptr();
            std::uint64_t key = static_cast<std::uint64_t>(PyObject_Hash(o));
            std::int64_t fresh = static_cast<std::int64_t>(labels_.size());
            std::int64_t pos =
                table_.find_or_add(key, fresh, [&](std::int64_t p) { return text_equal(labels_[p].ptr(), o); });
            record(label, pos, fresh);
            return;
        }
        // The first label that is not an exact str switches to the dict for good. start_dict
        // copies every label so far with its position, so later str labels are found there as
        // well.
        if (!dict_) start_dict();
        // A null result without a pending error means the label is absent. The stored value is the
        // label's position in counts_.
        PyObject *slot = PyDict_GetItemWithError(dict_.ptr(), label.ptr());
        if (slot) {
            counts_[PyLong_AsSsize_t(slot)] += 1;
            return;
        }
        if (PyErr_Occurred()) qv::throw_current();
        std::int64_t fresh = static_cast<std::int64_t>(labels_.size());
        if (PyDict_SetItem(dict_.ptr(), label.ptr(), py::int_(fresh).ptr()) < 0) qv::throw_current();
        record(label, fresh, fresh);
    }

    // These are parallel vectors in order of first occurrence: labels()[i] was seen counts()[i]
    // times.
    const std::vector<py::object> &labels() const { return labels_; }
    const std::vector<std::int64_t> &counts() const { return counts_; }

private:
    void record(py::handle label, std::int64_t pos, std::int64_t fresh) {
        if (pos != fresh) {
            counts_[pos] += 1;
            return;
        }
        labels_.push_back(py::reinterpret_borrow<py::object>(label));
        counts_.push_back(1);
    }

    void start_dict() {
        dict_ = py::dict();
        for (size_t i = 0; i < labels_.size(); ++i)
            if (PyDict_SetItem(dict_.ptr(), labels_[i].ptr(), py::int_(i).ptr()) < 0) qv::throw_current();
    }

    PositionTable table_;
    // dict_ starts holding no object, so `!dict_` tells whether dict mode has begun.
    py::dict dict_ = py::reinterpret_steal<py::dict>(py::handle());
    std::vector<py::object> labels_;
    std::vector<std::int64_t> counts_;
};

// Element i of y as y[i] gives it.
py::object label_at(py::handle y, bool is_array, py::ssize_t i) {
    // Arrays are read by position through PySequence_GetItem; any other y is indexed with an int
    // key through Python.
    if (is_array) return element(y, i);
    return y[py::int_(i)];
}

}}  // namespace

py::object check_statistics(Call &c) {
    using namespace QV_FILE_NS;
    Figures f{c.arg("mean_value"), c.arg("std_value"), c.arg("min_value"), c.arg("max_value"), c.arg("num_stds")};
    // The native check is prepared once for the whole factor list; the generic path stays
    // available for each factor.
    py::object X = c.arg("dfc").attr("values");
    NativeCheck native;
    bool native_ready = native.prepare(X, f);
    // An empty factor list tries nothing and so passes nothing.
    bool flag = false;
    // Answers True for the first factor under which no value fails, and tries no further factors.
    // Example: for height, values in inches pass with factor 1, so 2.54 is never tried.
    for (py::handle k : py::iter(c.arg("unit_factors_list"))) {
        if (native_ready && native.factor(k))
            flag = !native.any_fails(f, k);
        else
            flag = !any_fails_generic(f, X, k);
        if (flag) break;
    }
    return py::bool_(flag);
}

py::object is_column_missing(Call &c) {
    py::object markers = resolve_markers(c, c.arg("missing_values_reference_list"));
    // True when whatis_pair found a truthy missing list for the column.
    return py::bool_(qv::truthy(whatis_pair(c, c.arg("column"), markers).first));
}

py::object is_column_sex(Call &c) {
    py::handle dfc = c[0];
    // Needs a str first cell. Exactly two unique values of dfc[0] must read, lowercased, as male
    // and female or m and f, in either order. Calling .lower() on a value that isn't a str raises.
    if (!first_value_is_str(c, dfc)) return py::bool_(false);
    py::object values = dfc[py::int_(0)].attr("unique")();
    if (py::len(values) != 2) return py::bool_(false);
    auto reads = [&](int i, const char *text) {
        return qv::eq(values[py::int_(i)].attr("lower")(), py::str(text));
    };
    bool answer = (reads(0, "male") && reads(1, "female")) || (reads(1, "male") && reads(0, "female")) ||
                  (reads(0, "m") && reads(1, "f")) || (reads(1, "m") && reads(0, "f"));
    return py::bool_(answer);
}

py::object is_column_height(Call &c) {
    using namespace QV_FILE_NS;
    // Height figures, checked both as given and scaled by 2.54.
    return human_measure(c, py::float_(66.4), py::float_(3.9250000000000003), py::float_(21.49),
                         py::float_(107.08), py::int_(3), list_of(py::int_(1), py::float_(2.54)));
}

py::object is_column_weight(Call &c) {
    using namespace QV_FILE_NS;
    // Weight figures, checked both as given and scaled by 0.453592.
    return human_measure(c, py::float_(177.9), py::float_(40.9), py::int_(102), py::int_(300), py::int_(3),
                         list_of(py::int_(1), py::float_(0.453592)));
}

py::object is_column_age(Call &c) {
    using namespace QV_FILE_NS;
    py::handle dfc = c.arg("dfc");
    py::object markers = resolve_markers(c, c.arg("missing_values_reference_list"));
    py::object first_row = dfc.attr("values")[py::int_(0)];
    // The type word comes from the first row of dfc.values and is computed before the string
    // guard.
    py::object word = whatis_pair(c, first_row, markers).second;
    if (first_value_is_str(c, dfc) || !word_is(word, "int_num")) return py::bool_(false);
    // Each value must lie in 0..100 with |v - 40| <= 2 * 20. Example: 85 gives |85 - 40| = 45 > 40
    // and fails, so in effect ages run from 0 to 80.
    return c.g("FCplus").attr("check_statistics")(dfc, 40, 20, 0, 100, 2, list_of(py::int_(1)));
}

py::object is_column_timestamp(Call &c) {
    py::handle series = c[0];
    py::object first = series.attr("values")[py::int_(0)];
    if (qv::is_instance(first, c.g("str"))) return py::bool_(false);
    // Nanoseconds only, on every pandas line: a pandas 3 column parsed from
    // texts holds microseconds and is not a timestamp column by this test.
    py::object common = c.g("pd").attr("core").attr("dtypes").attr("common");
    py::object datetime_ns = common.attr("is_datetime64_ns_dtype")(series);
    py::object timedelta_ns = common.attr("is_timedelta64_ns_dtype")(series);
    // Python's | of the two dtype tests, so the result is whatever type that operator gives.
    return qv::number_op(PyNumber_Or, datetime_ns, timedelta_ns);
}

py::object is_column_string(Call &c) {
    using namespace QV_FILE_NS;
    py::object markers = resolve_markers(c, c.arg("missing_values_reference_list"));
    // True only for the char_str word; int_str and float_str columns answer False.
    return py::bool_(word_is(whatis_pair(c, c.arg("column"), markers).second, "char_str"));
}

py::object getClasses(Call &c) {
    using namespace QV_FILE_NS;
    py::handle y = c.arg("y");
    py::object markers = resolve_markers(c, c.arg("missing_values_reference_list"));
    py::object misslist = whatis_pair(c, y, markers).first;
    // Marker labels are dropped only when whatis_pair found a truthy missing list and the exclude
    // flag is truthy.
    bool exclude = qv::truthy(misslist) && qv::truthy(c.arg("exclude_missing_class_flag"));
    MarkerTest is_marker(misslist);
    py::ssize_t n = rows_of(y);
    bool is_array = qv::is_ndarray(y);
    // 1-D object arrays are read straight from their slots through the view; the view exists only
    // in that case.
    bool object_slots = is_plain_object_array(y) && py::reinterpret_borrow<py::array>(y).ndim() == 1;
    std::unique_ptr<qv::ArrayView> view;
    if (object_slots) view = std::make_unique<qv::ArrayView>(y);
    auto each_label = [&](auto &&take) {
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object label =
                object_slots ? py::reinterpret_borrow<py::object>(view->obj1(i)) : label_at(y, is_array, i);
            if (exclude && is_marker(label)) continue;
            take(label);
        }
    };

    py::list classes;
    py::object counter = c.g("Counter");
    // If Counter has been rebound since load, the labels are gathered into a list and passed to
    // it, and each count goes through float(). Otherwise LabelCounter reproduces Counter's order
    // and key choice natively.
    if (!qv::is_bound_at_load(c, "Counter", counter)) {
        py::list seq;
        each_label([&](py::handle label) { seq.append(label); });
        for (py::handle item : counter(seq).attr("items")()) {
            // Each item must unpack into exactly a label and a count.
            std::vector<py::object> kv = unpack(item, 2);
            classes.append(py::make_tuple(kv[0], as_float(kv[1])));
        }
        return classes;
    }
    LabelCounter counts;
    each_label([&](py::handle label) { counts.add(label); });
    for (size_t i = 0; i < counts.labels().size(); ++i)
        classes.append(py::make_tuple(counts.labels()[i], py::float_(static_cast<double>(counts.counts()[i]))));
    return classes;
}

}  // namespace array_kit::fcplus
