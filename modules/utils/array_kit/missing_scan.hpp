// Every marker of a missing-value list tested against a column in one pass:
// per entry, a code with bit k set when the entry matches marker k the way
// numpy_isin(column, [marker k]) would. Only markers and entries of the
// plain types (None, exact str, int, float, bool) are answered, since their
// hashing and equality run no Python code and their results are known: a
// null marker matches every null entry, a text only an equal text, a number
// an equal number of any of the numeric types.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "array_kit.hpp"
#include "qv/arrays.hpp"
#include "qv/compat_cpython.hpp"
#include "qv/dtypes.hpp"
#include "text_equal.hpp"

namespace array_kit::missing_scan {

class MarkerBits {
public:
    static constexpr size_t kMaxMarkers = 64;

    // False for anything but an exact list or tuple of at most kMaxMarkers
    // plain markers, and for integer markers a double cannot hold exactly.
    bool build(PyObject *markers);

    size_t size() const { return markers_.size(); }
    PyObject *marker(size_t k) const { return markers_[k].ptr(); }

    // False when the entry is not of a plain type (nothing is then known).
    bool match(PyObject *entry, uint64_t &bits) const {
        PyTypeObject *type = Py_TYPE(entry);
        if (type == &PyUnicode_Type) return match_text(entry, bits);
        if (type == &PyFloat_Type) {
            bits = match_double(PyFloat_AS_DOUBLE(entry));
            return true;
        }
        if (type == &PyLong_Type) {
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(entry, &overflow);
            bits = overflow ? match_huge(entry) : match_int(v);
            return true;
        }
        if (type == &PyBool_Type) {
            bits = match_number(entry == Py_True ? 1.0 : 0.0);
            return true;
        }
        if (entry == Py_None) {
            bits = null_bits_;
            return true;
        }
        return false;
    }

    // Values of numeric arrays, as the interpreter sees them once converted
    // to float, int or bool objects.
    uint64_t match_double(double v) const { return std::isnan(v) ? null_bits_ : match_number(v); }
    uint64_t match_int(long long v) const {
        if (qv::exact_as_double(v)) return match_number(static_cast<double>(v));
        uint64_t bits = 0;
        for (const Number &n : numbers_)
            if (int_equals(v, n.value)) bits |= n.bit;
        return bits;
    }
    uint64_t match_uint(unsigned long long v) const {
        if (qv::exact_as_double(v)) return match_number(static_cast<double>(v));
        uint64_t bits = 0;
        for (const Number &n : numbers_)
            if (uint_equals(v, n.value)) bits |= n.bit;
        return bits;
    }

private:

    struct Text {
        PyObject *text;
        Py_ssize_t length;
        int kind;
        uint64_t bit;
    };
    struct Number {
        double value;  // exact: a float, a bool, or an int qv::exact_as_double takes
        PyObject *object;
        uint64_t bit;
    };

    // Not NaN: numeric markers are never null.
    uint64_t match_number(double v) const {
        uint64_t bits = 0;
        for (const Number &n : numbers_)
            if (n.value == v) bits |= n.bit;
        return bits;
    }

    bool match_text(PyObject *entry, uint64_t &bits) const {
        if (!qv::compat::unicode_ready(entry)) return false;
        bits = 0;
        const Py_ssize_t length = PyUnicode_GET_LENGTH(entry);
        if (!text_lengths_.may_hold(length)) return true;
        const int kind = PyUnicode_KIND(entry);
        for (const Text &t : texts_)
            if (t.length == length && t.kind == kind &&
                (t.text == entry ||
                 std::memcmp(PyUnicode_DATA(t.text), PyUnicode_DATA(entry), static_cast<size_t>(length) * kind) == 0))
                bits |= t.bit;
        return true;
    }

    // An int past the range of long long: the interpreter compares it (a
    // builtin comparison of numbers, which runs no Python code).
    uint64_t match_huge(PyObject *entry) const {
        uint64_t bits = 0;
        for (const Number &n : numbers_) {
            if (qv::eq(entry, n.object)) bits |= n.bit;
        }
        return bits;
    }

    // Python's exact int == float comparison.
    static bool int_equals(long long v, double d) {
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d)) return false;
        return static_cast<long long>(d) == v;
    }
    static bool uint_equals(unsigned long long v, double d) {
        if (!(d >= 0.0 && d < 18446744073709551616.0) || d != std::trunc(d)) return false;
        return static_cast<unsigned long long>(d) == v;
    }

    std::vector<py::object> markers_;  // held: the caller's list may change after the scan
    std::vector<Text> texts_;
    std::vector<Number> numbers_;
    uint64_t null_bits_ = 0;
    TextLengths text_lengths_;
};

inline bool MarkerBits::build(PyObject *markers) {
    if (!PyList_CheckExact(markers) && !PyTuple_CheckExact(markers)) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(markers);
    if (n < 0 || static_cast<size_t>(n) > kMaxMarkers) return false;
    PyObject **items = PySequence_Fast_ITEMS(markers);
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject *m = items[k];
        const uint64_t bit = uint64_t(1) << k;
        if (m == Py_None) {
            null_bits_ |= bit;
        } else if (PyFloat_CheckExact(m)) {
            const double v = PyFloat_AS_DOUBLE(m);
            if (std::isnan(v))
                null_bits_ |= bit;
            else
                numbers_.push_back({v, m, bit});
        } else if (PyBool_Check(m)) {
            numbers_.push_back({m == Py_True ? 1.0 : 0.0, m, bit});
        } else if (PyLong_CheckExact(m)) {
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(m, &overflow);
            if (overflow || !qv::exact_as_double(v)) return false;
            numbers_.push_back({static_cast<double>(v), m, bit});
        } else if (PyUnicode_CheckExact(m)) {
            if (!qv::compat::unicode_ready(m)) return false;
            const Py_ssize_t length = PyUnicode_GET_LENGTH(m);
            texts_.push_back({m, length, static_cast<int>(PyUnicode_KIND(m)), bit});
            text_lengths_.add(length);
        } else {
            return false;
        }
        markers_.push_back(py::reinterpret_borrow<py::object>(m));
    }
    return true;
}

// A one-dimensional run of object slots (an empty slot reads as None).
// False, with the codes partly written, at the first entry that is not plain.
template <class Code>
bool scan_objects(const MarkerBits &markers, const char *data, py::ssize_t n, py::ssize_t stride, Code *codes) {
    constexpr py::ssize_t kAhead = 16;  // the entries are scattered objects: fetch them early
    for (py::ssize_t i = 0; i < n; ++i) {
        if (i + kAhead < n) __builtin_prefetch(qv::ArrayView::object_at(data + (i + kAhead) * stride));
        PyObject *entry = qv::ArrayView::object_at(data + i * stride);
        uint64_t bits;
        if (!markers.match(entry ? entry : Py_None, bits)) return false;
        codes[i] = static_cast<Code>(bits);
    }
    return true;
}

// A one-dimensional numeric buffer: T is double, float, a fixed-width
// integer, or bool (numpy's bool bytes, any nonzero byte being True).
template <class T, class Code>
void scan_numbers(const MarkerBits &markers, const char *data, py::ssize_t n, py::ssize_t stride, Code *codes) {
    for (py::ssize_t i = 0; i < n; ++i) {
        const char *p = data + i * stride;
        uint64_t bits;
        if constexpr (std::is_same_v<T, bool>) {
            bits = markers.match_double(*reinterpret_cast<const uint8_t *>(p) != 0 ? 1.0 : 0.0);
        } else {
            T v;
            std::memcpy(&v, p, sizeof v);
            if constexpr (std::is_floating_point_v<T>)
                bits = markers.match_double(static_cast<double>(v));
            else if constexpr (std::is_signed_v<T>)
                bits = markers.match_int(static_cast<long long>(v));
            else
                bits = markers.match_uint(static_cast<unsigned long long>(v));
        }
        codes[i] = static_cast<Code>(bits);
    }
}

}  // namespace array_kit::missing_scan
