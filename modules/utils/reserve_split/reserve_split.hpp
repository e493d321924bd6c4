// quarvel_libs.utils.reserve_split: holdout splitting and the target-row
// functions; module.cpp binds them in load order.
#pragma once

#include <vector>

#include "qv/arg_checks.hpp"
#include "qv/qv.hpp"

namespace reserve_split {
namespace py = pybind11;
using qv::Call;

using qv::check_argument_type;
using qv::unpack;

// holdout_split.cpp
py::object make_holdout_split(Call &c);
// target_rows.cpp
py::object numpy_split_on_target_values(Call &c);
py::object ref_values_indicator(Call &c);
py::object filter_list(Call &c);
py::object missing_values_indicator(Call &c);
py::object numpy_remove_missing_target_rows(Call &c);

}  // namespace reserve_split
