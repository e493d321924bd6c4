// The static methods of FCplus, one area per file: forwarders to the column
// predicates (fcplus.cpp), characterisation (fcplus_characterise.cpp) and
// statistics checks (fcplus_stats.cpp).
#pragma once

#include "area_calls.hpp"

namespace array_kit::fcplus {

// fcplus_characterise.cpp
py::object is_column_datetime(Call &c);
py::object is_num_column_categorical(Call &c);
py::object is_column_categorical(Call &c);
py::object find_categorical_columns(Call &c);
py::object is_numerical(Call &c);
py::object find_numerical_columns(Call &c);
py::object is_dataset_for_classification(Call &c);
py::object is_dataset_preprocessed(Call &c);
py::object is_dataset_missing(Call &c);
py::object get_dataset_missing_columns(Call &c);
py::object is_dataset_numeric(Call &c);
py::object get_dataset_non_numeric_columns(Call &c);
py::object is_column_categorical_mult_cats(Call &c);
py::object is_column_not_categorical(Call &c);

// fcplus_stats.cpp
py::object check_statistics(Call &c);
py::object is_column_missing(Call &c);
py::object is_column_sex(Call &c);
py::object is_column_height(Call &c);
py::object is_column_weight(Call &c);
py::object is_column_age(Call &c);
py::object is_column_timestamp(Call &c);
py::object is_column_string(Call &c);
py::object getClasses(Call &c);

// dfc.values[0, 0] is a str: the tests that guard against string columns.
bool first_value_is_str(const Call &c, py::handle dfc);

}  // namespace array_kit::fcplus
