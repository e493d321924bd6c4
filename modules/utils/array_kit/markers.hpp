// `entry in markers` for the marker lists of the number-text and compression
// functions. When every marker is None, a bool, or an exact int, float or
// str, a text entry can only equal a text marker, so texts are compared
// natively; anything else asks the interpreter.
#pragma once

#include <cstring>
#include <vector>

#include "area_calls.hpp"

namespace array_kit {

class MarkerList {
public:
    // None means no markers.
    explicit MarkerList(py::handle markers);

    // Whether text entries are answered natively (contains_text).
    bool plain() const { return plain_; }
    bool contains(PyObject *entry) const;
    // A text given by its code points; only when plain().
    template <class Char>
    bool contains_text(const Char *text, size_t size) const;

private:
    py::handle markers_;
    bool none_ = false;
    bool plain_ = false;
    std::vector<py::object> texts_;
};

// Exact str or str content equality (both canonical).
inline bool same_text(PyObject *a, PyObject *b) {
    if (a == b) return true;
    Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    if (n != PyUnicode_GET_LENGTH(b) || PyUnicode_KIND(a) != PyUnicode_KIND(b)) return false;
    return std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * PyUnicode_KIND(a)) == 0;
}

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
        else if (!qv::is_plain_scalar(o))
            return;
    }
    plain_ = true;
}

inline bool MarkerList::contains(PyObject *entry) const {
    if (none_) return false;
    if (plain_ && PyUnicode_CheckExact(entry)) {
        for (const py::object &t : texts_)
            if (same_text(t.ptr(), entry)) return true;
        return false;
    }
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
