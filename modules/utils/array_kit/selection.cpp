// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object numpy_select_columns(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_select_columns"); }
py::object numpy_flatten_column(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_flatten_column"); }
py::object numpy_permute_array(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_permute_array"); }
py::object numpy_remove_second_dim(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_remove_second_dim"); }
py::object transform_row(Call &) { qv::raise(PyExc_NotImplementedError, "transform_row"); }

}  // namespace array_kit
