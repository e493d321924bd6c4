// Method bodies of DravinaTransformer, grouped by area.
#pragma once

#include "qv/qv.hpp"

namespace bridge {
namespace py = pybind11;
using qv::Call;

// parameters.cpp
py::object init(Call &c);
py::object get_params(Call &c);
py::object set_params(Call &c);
py::object get_obj_clone_or_new_class_obj(Call &c);

// text_form.cpp
py::object repr(Call &c);
py::object get_repr(Call &c);

// candidates.cpp
py::object reduce_count_of_candidates(Call &c);
py::object reduce_count_of_candidates_from_search_space_descriptor(Call &c);

// columns.cpp
py::object safe_concat_columns(Call &c);
py::object safe_computed_columns(Call &c);

}  // namespace bridge
