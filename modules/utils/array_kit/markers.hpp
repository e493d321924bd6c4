// `entry in markers` for the marker lists of the number-text and compression
// functions. When every marker is None, a bool, or an exact int, float or
// str, a text entry can only equal a text marker, so texts are compared
// natively, and so are float entries: a float equals a numeric marker of the
// same value (ints a double holds exactly) and a NaN only its own object
// (the list's identity test); anything else asks the interpreter.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "area_calls.hpp"
#include "text_equal.hpp"

namespace array_kit {

class MarkerList {
public:
    // None means no markers.
    explicit MarkerList(py::handle markers);

    // Whether text entries are answered natively (contains_text).
    bool plain() const { return plain_; }
    bool contains(PyObject *entry) const;
    // An exact str entry; only when plain().
    bool contains_str(PyObject *entry) const {
        for (const py::object &t : texts_)
            if (text_equal(t.ptr(), entry)) return true;
        return false;
    }
    // An exact float entry; only when plain().
    bool contains_float(PyObject *entry) const {
        if (!numbers_exact_) return contains(entry);
        const double v = PyFloat_AS_DOUBLE(entry);
        for (double n : numbers_)
            if (n == v) return true;
        for (PyObject *m : nan_markers_)
            if (m == entry) return true;
        return false;
    }
    // A text given by its code points; only when plain().
    template <class Char>
    bool contains_text(const Char *text, size_t size) const;

private:
    py::handle markers_;
    bool none_ = false;
    bool plain_ = false;
    bool numbers_exact_ = true;         // every numeric marker is in numbers_ or nan_markers_
    std::vector<py::object> texts_;
    std::vector<double> numbers_;       // the values of the numeric markers but NaN
    std::vector<PyObject *> nan_markers_;  // NaN markers (held by the list)
};

inline MarkerList::MarkerList(py::handle markers) : markers_(markers) {
    if (markers.is_none()) {
        none_ = plain_ = true;
        return;
    }
    PyObject *m = markers.ptr();
    if (!PyList_CheckExact(m) && !PyTuple_CheckExact(m)) return;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(m);
    PyObject **items = PySequence_Fast_ITEMS(m);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *o = items[i];
        if (PyUnicode_CheckExact(o))
            texts_.push_back(py::reinterpret_borrow<py::object>(o));
        else if (!sort_number(o, numbers_, nan_markers_, numbers_exact_) && o != Py_None)
            return;
    }
    plain_ = true;
}

inline bool MarkerList::contains(PyObject *entry) const {
    if (none_) return false;
    if (plain_ && PyUnicode_CheckExact(entry)) return contains_str(entry);
    Py_INCREF(entry);
    int r = PySequence_Contains(markers_.ptr(), entry);
    Py_DECREF(entry);
    if (r < 0) qv::throw_current();
    return r != 0;
}

template <class Char>
bool MarkerList::contains_text(const Char *text, size_t size) const {
    for (const py::object &text_marker : texts_) {
        PyObject *t = text_marker.ptr();
        if (static_cast<size_t>(PyUnicode_GET_LENGTH(t)) != size) continue;
        const int kind = PyUnicode_KIND(t);
        const void *data = PyUnicode_DATA(t);
        size_t k = 0;
        while (k < size && PyUnicode_READ(kind, data, k) == static_cast<Py_UCS4>(text[k])) ++k;
        if (k == size) return true;
    }
    return false;
}

}  // namespace array_kit
