// Kernels over the code units of one Python str (kinds 1, 2 and 4 bytes per
// code point). Whitespace is the interpreter's own table, so these agree
// with str.split() and str.strip() for every code point.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>

namespace prose::kernels {

template <class Unit>
inline bool is_space(Unit u) {
    return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(u));
}

// len(text.strip().split(" ")): one more than the spaces left after stripping.
template <class Unit>
std::size_t count_space_separated(const Unit *s, std::size_t n) {
    std::size_t b = 0, e = n;
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    std::size_t count = 1;
    for (std::size_t i = b; i < e; ++i) count += s[i] == static_cast<Unit>(' ');
    return count;
}

// Calls f(start, length) for every word of text.split(), in order.
template <class Unit, class F>
void for_each_word(const Unit *s, std::size_t n, F &&f) {
    std::size_t i = 0;
    while (i < n) {
        while (i < n && is_space(s[i])) ++i;
        const std::size_t start = i;
        while (i < n && !is_space(s[i])) ++i;
        if (i > start) f(start, i - start);
    }
}

// The code points below 128, in order (text.encode("ascii", "ignore")).
template <class Unit>
std::string ascii_only(const Unit *s, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<Py_UCS4>(s[i]) < 128) out.push_back(static_cast<char>(s[i]));
    return out;
}

// Length without the trailing NUL code points that a numpy text array drops.
template <class Unit>
std::size_t without_trailing_nuls(const Unit *s, std::size_t n) {
    while (n > 0 && s[n - 1] == 0) --n;
    return n;
}

// Runs f(data pointer, length) with the str's code units in their own width.
template <class F>
decltype(auto) visit_units(PyObject *text, F &&f) {
    const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text));
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            return f(PyUnicode_1BYTE_DATA(text), n);
        case PyUnicode_2BYTE_KIND:
            return f(PyUnicode_2BYTE_DATA(text), n);
        default:
            return f(PyUnicode_4BYTE_DATA(text), n);
    }
}

}  // namespace prose::kernels
