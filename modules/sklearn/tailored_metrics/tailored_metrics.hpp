// quarvel_libs.sklearn.tailored_metrics: the metrics class whose construction
// registers its scorers with scikit-learn.
#pragma once

#include "qv/qv.hpp"

namespace tailored_metrics {
namespace py = pybind11;

void build_tailored_metrics(qv::Module &mod);

}  // namespace tailored_metrics
