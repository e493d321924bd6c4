// quarvel_libs.scorers.scorers: plain negated error functions.
#pragma once

#include "qv/qv.hpp"

namespace scorers {
namespace py = pybind11;

py::object neg_root_mean_squared_log_error(qv::Call &c);
py::object neg_root_mean_squared_error(qv::Call &c);

}  // namespace scorers
