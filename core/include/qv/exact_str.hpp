// Hash sets and maps keyed by exact str objects (PyUnicode_CheckExact only:
// subclasses may define their own __hash__/__eq__). For exact str, hashing and
// comparing cannot fail and agree with dict and set, so a native table keyed
// this way finds what a Python dict of the same strings finds.
#pragma once

#include <Python.h>

#include <cstddef>
#include <unordered_map>
#include <unordered_set>

namespace qv {

struct ExactStrHash {
    std::size_t operator()(PyObject *s) const { return static_cast<std::size_t>(PyObject_Hash(s)); }
};
struct ExactStrEq {
    bool operator()(PyObject *a, PyObject *b) const { return a == b || PyUnicode_Compare(a, b) == 0; }
};

using ExactStrSet = std::unordered_set<PyObject *, ExactStrHash, ExactStrEq>;
template <class V>
using ExactStrMap = std::unordered_map<PyObject *, V, ExactStrHash, ExactStrEq>;

}  // namespace qv
