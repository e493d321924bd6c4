// Release adaptations for the estimator extensions (ordinal encoder, scorer
// registration). Each shim says when it can go.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "qv/function.hpp"

namespace qv::compat {
namespace py = pybind11;

// np.in1d(values, uniques) through the given numpy module; np.isin, its
// documented successor, where in1d is gone (numpy 2.4). Can go once numpy
// below 2.0 is no longer supported (then call isin alone).
py::object np_in1d(py::handle np, py::handle values, py::handle uniques);

// The scorer tables that get_scorer reads: the live private table
// (sklearn.metrics._scorer._SCORERS since 1.0, SCORERS before), then the
// public sklearn.metrics.SCORERS where it exists and is another object
// (removed in 1.3). Can go only if scikit-learn gains a public registration.
std::vector<py::object> scorer_tables();
// The table a module binds as `SCORERS`: the public one when present,
// otherwise the live one.
py::object scorer_table_name_binding();

// The keyword-only parameters that `base_class._transform` of the installed
// release takes beyond (self, X, handle_unknown, force_all_finite), with its
// defaults: what the base's transform passes to an overriding hook
// (ensure_all_finite since 1.6, warn_on_unknown, ignore_category_indices).
// Can go never: it follows the base's hook as it changes.
Params encoder_hook_extra_keywords(py::handle base_class);

}  // namespace qv::compat
