// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object setValueOrDefault(Call &) { qv::raise(PyExc_NotImplementedError, "setValueOrDefault"); }
py::object ZEM_raise_exception(Call &) { qv::raise(PyExc_NotImplementedError, "ZEM_raise_exception"); }

}  // namespace array_kit
