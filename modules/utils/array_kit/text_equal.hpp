// Grouping equal values by a 64-bit key, for the counting kernels of
// array_kit's profiling areas: core's table, and the text equality that tells
// apart texts sharing a key. Plain C++ over Python object pointers.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>

#include "qv/position_table.hpp"

namespace array_kit {

// Equal byte runs; markers and labels are short, and for them a library
// call costs more than the bytes.
inline bool same_bytes(const void *a, const void *b, size_t size) {
    if (size > 16) return std::memcmp(a, b, size) == 0;
    const auto *p = static_cast<const unsigned char *>(a), *q = static_cast<const unsigned char *>(b);
    for (size_t k = 0; k < size; ++k)
        if (p[k] != q[k]) return false;
    return true;
}

// Equality of two exact str objects, as == gives it.
inline bool text_equal(PyObject *a, PyObject *b) {
    if (a == b) return true;
    Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    int kind = PyUnicode_KIND(a);
    return n == PyUnicode_GET_LENGTH(b) && kind == static_cast<int>(PyUnicode_KIND(b)) &&
           same_bytes(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * static_cast<size_t>(kind));
}

// The lengths of a few texts, to turn away most other texts before comparing.
class TextLengths {
public:
    void add(Py_ssize_t length) {
        if (length < 64)
            short_ |= uint64_t(1) << length;
        else
            long_ = true;
    }
    bool may_hold(Py_ssize_t length) const { return length < 64 ? (short_ >> length) & 1 : long_; }

private:
    uint64_t short_ = 0;  // bit L: a text of length L
    bool long_ = false;
};

using qv::PositionTable;

}  // namespace array_kit
