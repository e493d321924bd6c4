// Number-text tests and conversions between texts, booleans and floats.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "area_calls.hpp"
#include "markers.hpp"
#include "qv/arrays.hpp"
#include "qv/pyops.hpp"
#include "float_text_parser.hpp"
#include "text_numbers.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

// NaN is the value given to marker entries, rejected texts and None in the float conversions.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// This assigns through PyObject_SetItem with an int key, so Y's own __setitem__ runs (an ndarray
// casts the value to its dtype). A failure is raised as a C++ exception.
void setitem(py::handle obj, py::ssize_t i, py::handle value) {
    py::int_ key(i);
    if (PyObject_SetItem(obj.ptr(), key.ptr(), value.ptr()) < 0) qv::throw_current();
}

// Exactly an ndarray: a subclass (a masked array) takes the entry-by-entry steps.
bool one_dim_array(py::handle X) { return qv::is_exact_ndarray(X) && py::reinterpret_borrow<py::array>(X).ndim() == 1; }

// A one-dimensional text array ('U', native byte order): its entries are read
// from the buffer as numpy reads them, trailing NULs dropped.
struct TextColumn {
    // data points at row 0, stride is the byte step between rows, and width is the entry capacity
    // in code points.
    const char *data = nullptr;
    py::ssize_t stride = 0, width = 0;

    // out is filled only when this returns true. A byte-swapped array is rejected because ascii()
    // reads each code point directly as a native uint32. For example, '<U5' has itemsize 20, so
    // width is 5.
    static bool of(py::handle X, TextColumn *out) {
        if (!one_dim_array(X) || qv::dtype_kind(X) != 'U') return false;
        py::array a = py::reinterpret_borrow<py::array>(X);
        if (!qv::native_byte_order(a.dtype())) return false;
        out->data = static_cast<const char *>(a.data());
        out->stride = a.strides(0);
        out->width = a.itemsize() / 4;
        return true;
    }
    // The entry's code points and count; false when some is not ASCII.
    bool ascii(py::ssize_t i, std::string &buffer) const {
        const char *s = data + i * stride;
        auto code = [s](py::ssize_t k) { return qv::ArrayView::value_at<uint32_t>(s + 4 * k); };
        // Only trailing zero code points are dropped: "ab" stored in U5 as a,b,0,0,0 gives n = 2,
        // while a zero inside the text is kept and copied.
        py::ssize_t n = width;
        while (n > 0 && code(n - 1) == 0) --n;
        buffer.resize(static_cast<size_t>(n));
        for (py::ssize_t k = 0; k < n; ++k) {
            // On false the buffer is left partly written. Callers then fetch that entry through
            // Python instead.
            if (code(k) >= 128) return false;
            buffer[static_cast<size_t>(k)] = static_cast<char>(code(k));
        }
        return true;
    }
};

// int(value) raised ValueError (false) or succeeded (true); anything else raises.
bool int_by_interpreter(PyObject *o) {
    return qv::conversion_succeeded(PyNumber_Long(o), PyExc_ValueError);
}

// parsed is written only when float() produced an object. Both ValueError and TypeError count as
// failure, so a list entry yields false rather than raising.
bool float_by_interpreter(PyObject *o, double *parsed) {
    PyObject *r = PyNumber_Float(o);
    if (r && parsed) *parsed = PyFloat_AS_DOUBLE(r);
    return qv::conversion_succeeded(r, PyExc_ValueError, PyExc_TypeError);
}

// What numpy_floatstr2float makes of an entry, where that is known without
// the interpreter (plain markers, so `in` runs no Python code): ASCII texts
// the parser decides, floats, None (float(None) fails, a marker or not).
bool plain_float(const MarkerList &markers, PyObject *o, double *out) {
    // The type comparisons are exact, so a subclass of str or float returns false here and goes
    // through isfloat_value instead.
    PyTypeObject *type = Py_TYPE(o);
    if (type == &PyUnicode_Type) {
        if (!PyUnicode_IS_ASCII(o)) return false;
        // Markers are tested before parsing, so a marker text such as "?" gives NaN without the
        // parser being consulted.
        if (markers.contains_str(o)) {
            *out = kNaN;
            return true;
        }
        double d = kNaN;
        const TextVerdict v = float_text::parse(static_cast<const char *>(PyUnicode_DATA(o)),
                                                static_cast<size_t>(PyUnicode_GET_LENGTH(o)), &d);
        // A Defer verdict returns false, leaving the caller to convert the entry through convert /
        // isfloat_value.
        if (v == TextVerdict::Defer) return false;
        *out = v == TextVerdict::Accept ? d : kNaN;
        return true;
    }
    if (type == &PyFloat_Type) {
        *out = markers.contains_float(o) ? kNaN : PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (o == Py_None) {
        *out = kNaN;
        return true;
    }
    return false;
}

}}  // namespace

// Exact ASCII str goes to check_int_text. int and bool are true. A NaN float is false and a finite
// float is true. Infinities, deferred texts and every other type go to int() below, which decides
// the answer or raises.
bool isint_value(py::handle value) {
    using namespace QV_FILE_NS;
    PyObject *o = value.ptr();
    if (PyUnicode_CheckExact(o) && PyUnicode_IS_ASCII(o)) {
        TextVerdict v = check_int_text(static_cast<const char *>(PyUnicode_DATA(o)),
                                       static_cast<size_t>(PyUnicode_GET_LENGTH(o)));
        if (v != TextVerdict::Defer) return v == TextVerdict::Accept;
    } else if (PyLong_CheckExact(o) || PyBool_Check(o)) {
        return true;
    } else if (PyFloat_CheckExact(o)) {
        double d = PyFloat_AS_DOUBLE(o);
        if (std::isnan(d)) return false;
        if (std::isfinite(d)) return true;
    }
    return int_by_interpreter(o);
}

// When parsed is given it receives the value on true. A Python int beyond the double range makes
// PyLong_AsDouble fail, and that OverflowError is raised.
bool isfloat_value(py::handle value, double *parsed) {
    using namespace QV_FILE_NS;
    PyObject *o = value.ptr();
    double d = 0.0;
    if (PyUnicode_CheckExact(o) && PyUnicode_IS_ASCII(o)) {
        TextVerdict v = parse_float_text(static_cast<const char *>(PyUnicode_DATA(o)),
                                         static_cast<size_t>(PyUnicode_GET_LENGTH(o)), &d);
        if (v == TextVerdict::Reject) return false;
        if (v == TextVerdict::Defer) return float_by_interpreter(o, parsed);
    } else if (PyFloat_CheckExact(o)) {
        d = PyFloat_AS_DOUBLE(o);
    } else if (PyBool_Check(o)) {
        d = o == Py_True ? 1.0 : 0.0;
    } else if (PyLong_CheckExact(o)) {
        d = PyLong_AsDouble(o);
        if (d == -1.0 && PyErr_Occurred()) qv::throw_current();
    } else if (o == Py_None) {
        // None is rejected without calling float().
        return false;
    } else {
        return float_by_interpreter(o, parsed);
    }
    if (parsed) *parsed = d;
    return true;
}

// This is a thin wrapper over isint_value. isfloat below wraps isfloat_value the same way.
py::object isint(Call &c) { return py::bool_(isint_value(c[0])); }

py::object isfloat(Call &c) { return py::bool_(isfloat_value(c[0])); }

// The result starts true and becomes false once any non-marker entry is an int, so ["a", "b"]
// gives true and ["a", "3"] gives false. Every row is still visited after that, and an empty X
// gives true.
py::object numpy_isintstr(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X");
    MarkerList markers(c.arg("missing_values_reference_list"));
    const py::ssize_t n = rows_of(X);
    bool result = true;
    py::object isint_fn = c.g("isint");
    // When the global isint has been rebound, that function is called for every entry and its
    // truth decides the answer.
    if (!qv::is_bound_at_load(c, "isint", isint_fn)) {
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object entry = qv::getitem(X, i);
            if (!markers.contains(entry.ptr()) && qv::truthy(isint_fn(entry))) result = false;
        }
        return py::bool_(result);
    }
    TextColumn texts;
    // A 1-D object array is read through its slots directly, without creating an index object per
    // row.
    if (qv::is_object_array(X) && one_dim_array(X)) {
        qv::ArrayView view(X);
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object entry = py::reinterpret_borrow<py::object>(object_slot(view.ptr1(i)));
            if (!markers.contains(entry.ptr()) && isint_value(entry)) result = false;
        }
    } else if (markers.plain() && TextColumn::of(X, &texts)) {
        std::string text;
        for (py::ssize_t i = 0; i < n; ++i) {
            if (texts.ascii(i, text)) {
                if (markers.contains_text(text.data(), text.size())) continue;
                TextVerdict v = check_int_text(text.data(), text.size());
                if (v == TextVerdict::Accept) result = false;
                if (v != TextVerdict::Defer) continue;
            }
            py::object entry = qv::getitem(X, i);
            if (!markers.contains(entry.ptr()) && isint_value(entry)) result = false;
        }
    } else {
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object entry = qv::getitem(X, i);
            if (!markers.contains(entry.ptr()) && isint_value(entry)) result = false;
        }
    }
    return py::bool_(result);
}

// The fast paths write straight into a new float64 array. The general path copies X, puts nan at
// marker and non-float entries, and casts the copy.
py::object numpy_floatstr2float(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X");
    // FloatStr2Float's one pass names the column it passes: that call returns
    // None, having run no Python code, where it would meet a cell or marker
    // that is not plain or a rebound isfloat.
    const bool until_user_code = qv::take_from_thread_slot(qv::kFloatStrUntilUserCodeSlot).ptr() == X.ptr();
    MarkerList markers(c.arg("missing_values_reference_list"));
    const py::ssize_t n = rows_of(X);
    py::object isfloat_fn = c.g("isfloat");
    const bool native_isfloat = qv::is_bound_at_load(c, "isfloat", isfloat_fn);
    // In this mode the call returns None before any work whenever only the general path could
    // handle X.
    if (until_user_code && (!native_isfloat || !markers.plain() || !qv::is_object_array(X) || !one_dim_array(X)))
        return py::none();

    if (!one_dim_array(X) || !native_isfloat) {
        // Entry by entry as a copy of X; an object copy keeps NaN whole in text arrays.
        py::object Y = qv::is_ndarray(X) ? X.attr("astype")(builtin_type(PyBaseObject_Type))
                                         : X.attr("copy")();
        py::object nan = c.g("np").attr("nan");
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object entry = qv::getitem(X, i);
            if (markers.contains(entry.ptr())) {
                setitem(Y, i, nan);
                continue;
            }
            // Entries that pass isfloat are kept and converted by the final astype(float), so
            // "1e3" becomes 1000.0.
            if (!(native_isfloat ? isfloat_value(entry) : qv::truthy(isfloat_fn(entry)))) setitem(Y, i, nan);
        }
        return Y.attr("astype")(builtin_type(PyFloat_Type));
    }

    py::array_t<double> out(n);
    double *dst = out.mutable_data();
    auto convert = [&](py::handle entry) {
        double d = kNaN;
        // d stays NaN unless the entry is a non-marker that isfloat_value accepts.
        if (!markers.contains(entry.ptr()) && isfloat_value(entry, &d)) return d;
        return kNaN;
    };
    TextColumn texts;
    if (qv::is_object_array(X)) {
        qv::ArrayView view(X);
        const bool plain = markers.plain();
        constexpr py::ssize_t kAhead = 8;  // the entries are scattered objects: fetch them early
        for (py::ssize_t i = 0; i < n; ++i) {
            // The object 8 rows ahead is prefetched so that its memory is loaded before that row's
            // turn comes.
            if (i + kAhead < n) __builtin_prefetch(view.obj1(i + kAhead));
            PyObject *o = object_slot(view.ptr1(i));
            // plain_float writes dst[i] itself when it returns true. Otherwise the entry continues
            // to the checks below.
            if (plain && plain_float(markers, o, &dst[i])) continue;
            // A returned None discards the partly filled out array.
            if (until_user_code && !qv::is_plain_scalar(o)) return py::none();
            dst[i] = convert(py::reinterpret_borrow<py::object>(o));
        }
    } else if (markers.plain() && TextColumn::of(X, &texts)) {
        std::string text;
        for (py::ssize_t i = 0; i < n; ++i) {
            if (texts.ascii(i, text)) {
                if (markers.contains_text(text.data(), text.size())) {
                    dst[i] = kNaN;
                    continue;
                }
                double d = kNaN;
                TextVerdict v = float_text::parse(text.data(), text.size(), &d);
                if (v != TextVerdict::Defer) {
                    dst[i] = v == TextVerdict::Accept ? d : kNaN;
                    continue;
                }
            }
            // Non-ASCII entries and deferred texts are fetched through Python and converted one by
            // one.
            dst[i] = convert(qv::getitem(X, i));
        }
    } else {
        for (py::ssize_t i = 0; i < n; ++i) dst[i] = convert(qv::getitem(X, i));
    }
    return std::move(out);
}

// Only dtype bool is converted. Any other X is returned as the very same object, unchanged.
py::object numpy_boolean2float(Call &c) {
    py::handle X = c.arg("X"), markers = c.arg("missing_values_reference_list");
    if (!qv::eq(X.attr("dtype"), py::str("bool"))) return py::reinterpret_borrow<py::object>(X);
    py::object Y = X.attr("astype")(builtin_type(PyFloat_Type));
    if (!markers.is_none()) {
        // The mask comes from isin_now on the original bool X, and nan is assigned at the True
        // positions of the float copy.
        py::object mask = isin_now(c, X, markers);
        py::object nan = c.g("np").attr("nan");
        if (PyObject_SetItem(Y.ptr(), mask.ptr(), nan.ptr()) < 0) qv::throw_current();
    }
    return Y;
}

// A float dtype of itemsize 8, a dtype equal to "float64", or a truthy force_flag yields a float32
// copy. Otherwise X itself is returned.
py::object convert_float32(Call &c) {
    py::handle X = c.arg("X");
    py::object dtype = X.attr("dtype");
    if (qv::is_float_dtype(dtype, 8) || qv::eq(dtype, py::str("float64")) || qv::truthy(c.arg("force_flag")))
        return X.attr("astype")("float32");
    return py::reinterpret_borrow<py::object>(X);
}

// The fast flag returns astype(str). Otherwise X is changed in place and returned: str entries
// stay, null entries become "?", and other entries become text.
py::object column_float2str(const Call &c, py::handle X, py::handle fast_conversion_flag) {
    using namespace QV_FILE_NS;
    if (qv::truthy(fast_conversion_flag)) return X.attr("astype")(builtin_type(PyUnicode_Type));

    const py::ssize_t n = rows_of(X);
    const bool slots = qv::is_object_array(X) && one_dim_array(X);
    std::unique_ptr<qv::ArrayView> view;
    if (slots) view = std::make_unique<qv::ArrayView>(X);
    py::str missing("?");
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object entry = slots ? py::reinterpret_borrow<py::object>(object_slot(view->ptr1(i))) : qv::getitem(X, i);
        if (PyUnicode_Check(entry.ptr())) continue;
        py::object text;
        if (isnull_truth(c, entry)) {
            text = missing;
        } else if (PyFloat_Check(entry.ptr())) {
            bool whole;
            if (PyFloat_CheckExact(entry.ptr())) {
                double d = PyFloat_AS_DOUBLE(entry.ptr());
                // Only a finite float with no fraction counts as whole: 3.0 becomes "3" through
                // int, while 2.5 and inf keep str(), giving "2.5" and "inf".
                whole = std::isfinite(d) && std::floor(d) == d;
            } else {
                // A float subclass decides through its own is_integer().
                whole = qv::truthy(entry.attr("is_integer")());
            }
            if (whole) {
                PyObject *as_int = PyNumber_Long(entry.ptr());
                if (!as_int) qv::throw_current();
                text = qv::str(py::reinterpret_steal<py::object>(as_int));
            } else {
                text = qv::str(entry);
            }
        } else {
            text = qv::str(entry);
        }
        // Object slots are overwritten in place. Any other X is assigned through setitem.
        if (slots)
            qv::store_object(view->ptr1(i), text.ptr());
        else
            setitem(X, i, text);
    }
    return py::reinterpret_borrow<py::object>(X);
}

py::object numpy_column_float2str(Call &c) { return column_float2str(c, c.arg("X"), c.arg("fast_conversion_flag")); }

}  // namespace array_kit
