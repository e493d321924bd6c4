// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object numpy_get_categories(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_get_categories"); }

}  // namespace array_kit
