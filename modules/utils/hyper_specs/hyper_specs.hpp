// quarvel_libs.utils.hyper_specs: typed descriptions of hyperparameters for a
// search. One file per kind; module.cpp binds them in load order.
#pragma once

#include "qv/qv.hpp"

namespace hyper_specs {
namespace py = pybind11;
using qv::Call;

// `a <op> b` as an if statement reads it (no identity shortcut).
using qv::compare_true;
// hasattr(obj, name): only AttributeError means "absent".
using qv::has_attr;

// parameter.cpp: Parameter (with construct_from_range) and NullParameter
void build_parameter(qv::Module &mod);
void build_null_parameter(qv::Module &mod);
// bounded_kinds.cpp
void build_boolean_parameter(qv::Module &mod);
void build_integer_parameter(qv::Module &mod);
void build_float_parameter(qv::Module &mod);
// categorical.cpp
void build_categorical_parameter(qv::Module &mod);
// collections.cpp
py::object get_param_dist_from_objects(Call &c);
py::object get_param_ranges_from_objects(Call &c);

}  // namespace hyper_specs
