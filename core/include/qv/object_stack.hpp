// Column stacking into one new object array, as np.column_stack does when
// the first block is an object array: every value becomes its Python object.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

namespace qv {
namespace py = pybind11;

// A new C-ordered (n, columns.size() + added.size()) object array: the
// columns of the 2-D object array X at `columns`, in that order, then each
// one-dimensional array of `added` (n entries each) as one column. Numbers
// are boxed as numpy's cast to object boxes them (Python int, Python float);
// equal non-NaN numbers of one column share one object. Other dtypes are
// cast by numpy itself.
py::array stack_as_objects(py::handle X, const std::vector<py::ssize_t> &columns,
                           const std::vector<py::object> &added);

}  // namespace qv
