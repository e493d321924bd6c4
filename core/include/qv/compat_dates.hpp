// Date calls whose names changed in the releases the date features run on.
#pragma once

#include "qv/py.hpp"

namespace qv::compat {
namespace py = pybind11;

// DatetimeIndex.week (ISO week number), removed in pandas 2: int64 values, or
// float64 with NaN where the time is missing, as pandas 1.x gave them.
// Can go: never (pandas 2 has no replacement attribute).
// drop-when: never
py::object index_iso_week(py::handle datetime_index);

// datetime.utcfromtimestamp(0), deprecated from Python 3.12: the same naive
// 1970-01-01 00:00:00, built from the given datetime class.
// Can go: never (the call is removed in a later Python).
// drop-when: never
py::object naive_posix_epoch(py::handle datetime_class);

}  // namespace qv::compat

#include "qv/function.hpp"

namespace qv::compat {

// __sklearn_is_fitted__ answering whether the object has the attribute fit
// sets. Current scikit-learn's Pipeline.transform refuses a pipeline whose
// last step has no fitted name ending in "_"; the releases the date
// transformer was written for did not ask. Can go: never (the check stays).
// drop-when: never
Impl sklearn_is_fitted_when_set(const char *attribute);

}  // namespace qv::compat
