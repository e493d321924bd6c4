// quarvel_libs.utils.array_kit: the implementations behind the module's
// names, one area per file; module.cpp binds them in load order.
#pragma once

#include "qv/qv.hpp"

namespace array_kit {
namespace py = pybind11;
using qv::Call;

// frame.cpp
py::object setValueOrDefault(Call &c);
py::object ZEM_raise_exception(Call &c);
// selection.cpp
py::object numpy_select_columns(Call &c);
py::object numpy_flatten_column(Call &c);
py::object numpy_permute_array(Call &c);
py::object numpy_remove_second_dim(Call &c);
py::object transform_row(Call &c);
// masks.cpp
py::object numpy_replace_values(Call &c);
py::object numpy_compute_missing_indicator(Call &c);
py::object numpy_isin(Call &c);
py::object indicator_mask(Call &c);
py::object numpy_putmask(Call &c);
// numtext.cpp
py::object numpy_floatstr2float(Call &c);
py::object numpy_boolean2float(Call &c);
py::object convert_float32(Call &c);
py::object isint(Call &c);
py::object numpy_isintstr(Call &c);
py::object isfloat(Call &c);
py::object numpy_column_float2str(Call &c);
// unique.cpp
py::object get_unique_values(Call &c);
py::object get_constant_column_indices_missingvalues(Call &c);
// compress.cpp
py::object compress_string(Call &c);
py::object compress_str_column(Call &c);
// whatis.cpp
py::object numpy_whatis(Call &c);
// categories.cpp
py::object numpy_get_categories(Call &c);
// dates.cpp
py::object numpy_is_column_monotonic_increasing(Call &c);
py::object numpy_is_column_monotonic_decreasing(Call &c);
py::object numpy_is_column_datetime(Call &c);
// fcplus.cpp: the class FCplus with its static methods in class order
void build_fcplus(qv::Module &mod);

}  // namespace array_kit
