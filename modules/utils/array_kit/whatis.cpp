// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object numpy_whatis(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_whatis"); }

}  // namespace array_kit
