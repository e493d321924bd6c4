// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object get_unique_values(Call &) { qv::raise(PyExc_NotImplementedError, "get_unique_values"); }
py::object get_constant_column_indices_missingvalues(Call &) { qv::raise(PyExc_NotImplementedError, "get_constant_column_indices_missingvalues"); }

}  // namespace array_kit
