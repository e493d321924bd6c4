// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object numpy_is_column_monotonic_increasing(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_is_column_monotonic_increasing"); }
py::object numpy_is_column_monotonic_decreasing(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_is_column_monotonic_decreasing"); }
py::object numpy_is_column_datetime(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_is_column_datetime"); }

}  // namespace array_kit
