// quarvel_libs.utils.column_checks: yes-or-no tests on one column.
#pragma once

#include "qv/arrays.hpp"
#include "qv/qv.hpp"

namespace column_checks {
namespace py = pybind11;
using qv::Call;

// Sign and distinct-count tests (value_checks.cpp).
py::object is_positive(Call &c);
py::object is_non_negative(Call &c);
py::object is_not_all_non_negative(Call &c);
py::object is_categorical(Call &c);
py::object is_lt80pc_unique_int(Call &c);
py::object is_constant(Call &c);
py::object is_categorical_mult_cats(Call &c);
py::object is_not_categorical(Call &c);

// Date-format and name-based tests (name_checks.cpp).
py::object is_string_in_datetime_format(Call &c);
py::object is_epoch(Call &c);
py::object is_longitude(Call &c);
py::object is_latitude(Call &c);
py::object is_distance(Call &c);

// True when every value lies within [low, high]; NaN fails. Plain loop over a
// strided float buffer, used for samples whose elements are machine floats.
template <class T>
bool all_within(const char *data, py::ssize_t n, py::ssize_t stride, double low, double high) {
    for (py::ssize_t i = 0; i < n; ++i) {
        double x = static_cast<double>(qv::ArrayView::value_at<T>(data + i * stride));
        if (!(x <= high && x >= low)) return false;
    }
    return true;
}

}  // namespace column_checks
