// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object compress_string(Call &) { qv::raise(PyExc_NotImplementedError, "compress_string"); }
py::object compress_str_column(Call &) { qv::raise(PyExc_NotImplementedError, "compress_str_column"); }

}  // namespace array_kit
