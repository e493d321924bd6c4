// Grouping equal values by a 64-bit key, for the counting kernels of
// array_kit's profiling areas: core's table, and the text equality that tells
// apart texts sharing a key. Plain C++ over Python object pointers.
#pragma once

#include <Python.h>

#include <cstring>

#include "qv/position_table.hpp"

namespace array_kit {

// Equality of two exact str objects, as == gives it.
inline bool text_equal(PyObject *a, PyObject *b) {
    if (a == b) return true;
    Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    int kind = PyUnicode_KIND(a);
    return n == PyUnicode_GET_LENGTH(b) && kind == static_cast<int>(PyUnicode_KIND(b)) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * static_cast<size_t>(kind)) == 0;
}

using qv::PositionTable;

}  // namespace array_kit
