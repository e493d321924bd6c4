// quarvel_libs.estimators.xgboost: the xgboost classifier with its own label
// encoding.
#pragma once

#include "qv/qv.hpp"

namespace xgboost_wrapper {
namespace py = pybind11;

void build_xgb_classifier(qv::Module &mod);

}  // namespace xgboost_wrapper
