// quarvel_libs.utils.row_draw: row samples drawn as the test part of a split.
#pragma once

#include "qv/qv.hpp"

namespace row_draw {
namespace py = pybind11;
using qv::Call;

// sampling.cpp
py::object sample(Call &c);
py::object numpy_sample_rows(Call &c);

}  // namespace row_draw
