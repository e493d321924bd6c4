// Raw outputs of the engine's functions and estimators made numpy arrays,
// by the name of their type, as TGen and TB1 both read them.
#pragma once

#include "../forge_core.hpp"

namespace forge_core::converted {

// A sparse matrix (anything but an array, a frame, a series or a tuple that
// has toarray) as its dense array; any other output unchanged.
py::object dense_if_sparse(py::handle out);

// The raw result as an array. A tuple whose first entry is a series gives its
// first two series side by side; any other tuple gives each entry as columns
// when tuple_of_arrays, else is read as series too.
py::object to_array(Call &c, py::handle result, bool tuple_of_arrays);

// 1 for a one-dimensional array, else its number of columns.
py::ssize_t output_count(py::handle values);

// values[..., None] when one-dimensional, else values itself.
py::object as_column(py::handle values);

}  // namespace forge_core::converted
