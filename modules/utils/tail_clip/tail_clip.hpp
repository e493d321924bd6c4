// quarvel_libs.utils.tail_clip: interquartile-range fences and the outlier
// cleaning built on them.
#pragma once

#include "qv/qv.hpp"

namespace tail_clip {
namespace py = pybind11;
using qv::Call;

// fences.cpp
py::object calculate_IQR(Call &c);
py::object calculate_boundaries(Call &c);
// The module's own calculate_IQR, so calculate_boundaries knows when it may
// fetch every level at once.
void remember_calculate_IQR(py::handle fn);
// outliers.cpp
py::object remove_outliers(Call &c);

}  // namespace tail_clip
