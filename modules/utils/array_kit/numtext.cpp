// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object numpy_floatstr2float(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_floatstr2float"); }
py::object numpy_boolean2float(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_boolean2float"); }
py::object convert_float32(Call &) { qv::raise(PyExc_NotImplementedError, "convert_float32"); }
py::object isint(Call &) { qv::raise(PyExc_NotImplementedError, "isint"); }
py::object numpy_isintstr(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_isintstr"); }
py::object isfloat(Call &) { qv::raise(PyExc_NotImplementedError, "isfloat"); }
py::object numpy_column_float2str(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_column_float2str"); }

}  // namespace array_kit
