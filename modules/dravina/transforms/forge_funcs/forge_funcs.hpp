// quarvel_libs.dravina.transforms.forge_funcs: element-wise feature functions.
#pragma once

#include <cstdint>
#include <string>

#include "qv/qv.hpp"

namespace forge_funcs {
namespace py = pybind11;
using qv::Call;

// Date parts (date_extract.cpp).
py::object date_extract(Call &c);

// Hashed "x,y" texts (hash_pair.cpp).
py::object hash_pair(Call &c);

// Arithmetic on the operands' own number protocol (arithmetic.cpp).
py::object dummyret2(Call &c);
py::object distance(Call &c);
py::object m_distance(Call &c);
py::object speed(Call &c);
py::object cube(Call &c);
py::object sigmoid(Call &c);

// A numpy array is taken as a Series with the default index; anything else is
// returned as given.
py::object as_series(Call &c, py::handle values);

// One strided column of machine numbers: bools, integers or 32/64-bit floats.
struct NumberColumn {
    const char *data;
    py::ssize_t stride;
    char kind;  // 'b', 'i', 'u' or 'f'
    int itemsize;
};

// Appends str() of element i, as the interpreter writes the Python object that
// the element becomes (bool, int or float).
void append_number_text(std::string &out, const NumberColumn &col, py::ssize_t i);

// hash(str(x[i]) + "," + str(y[i])) for i < n, into out.
void hash_joined_texts(const NumberColumn &x, const NumberColumn &y, py::ssize_t n, std::int64_t *out);

}  // namespace forge_funcs
