// What the two FrameKit classes (frame_kit's and the engine's) define alike:
// the dtype-name vocabulary and the free-column-name draw. The rest of each
// class differs on purpose and stays with its module.
#pragma once

#include "qv/function.hpp"

namespace qv {

// NumericDataTypes(), IntDataTypes(), FloatDataTypes(): a new list each call.
py::object numeric_data_types(Call &c);
py::object int_data_types(Call &c);
py::object float_data_types(Call &c);
// get_basic_types(cat): the module's FrameKit list for "numeric", "float",
// "int" or "integer", otherwise [cat].
py::object get_basic_types(Call &c);

// get_unique_column_name(proposed_name, existing_name_list): the name, or it
// with "-<digit>" appended (the digit drawn through the module's `random`)
// until it is not among the existing names.
py::object get_unique_column_name(Call &c);

}  // namespace qv
