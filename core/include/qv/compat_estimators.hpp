// Release adaptations for the estimator extensions (ordinal encoder, scorer
// registration). Each shim says when it can go.
#pragma once

#include "qv/py.hpp"

#include <vector>

#include "qv/function.hpp"

namespace qv::compat {
namespace py = pybind11;

// The scorer tables that get_scorer reads: the private
// sklearn.metrics._scorer._SCORERS (scikit-learn has no public registration).
// drop-when: never
std::vector<py::object> scorer_tables();
// The table a module binds as `SCORERS`.
// drop-when: never
py::object scorer_table_name_binding();

// The keyword-only parameters that `base_class._transform` of the installed
// release takes beyond (self, X, handle_unknown, force_all_finite), with its
// defaults: what the base's transform passes to an overriding hook
// (ensure_all_finite since 1.6, warn_on_unknown, ignore_category_indices).
// Can go never: it follows the base's hook as it changes.
// drop-when: never
Params encoder_hook_extra_keywords(py::handle base_class);

}  // namespace qv::compat
