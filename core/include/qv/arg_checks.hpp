// Checks and unpacking that answer with the interpreter's own messages.
#pragma once

#include "qv/py.hpp"

#include <utility>
#include <vector>

namespace qv {
namespace py = pybind11;

// The check of an argument typed in a compiled signature: None or exactly
// `expected` passes; anything else is the TypeError "Argument 'name' has
// incorrect type (expected list, got tuple)".
void check_argument_type(py::handle value, const char *name, PyTypeObject *expected);

// `a, b, ... = obj` for exactly n items: the items, or the statement's
// TypeError (not iterable) or ValueError (too many, not enough). Reads at
// most n + 1 items, as the statement does.
std::vector<py::object> unpack(py::handle obj, size_t n);
// The same for two targets (`k, v = item`).
std::pair<py::object, py::object> unpack_pair(py::handle item);

}  // namespace qv
