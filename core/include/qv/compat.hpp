// The one place that knows which numpy / pandas / scikit-learn release is
// installed: calls whose names or behaviour changed are adapted here, keeping
// the behaviour the package was written against.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::compat {
namespace py = pybind11;

// Series.bool() / DataFrame.bool() as pandas 1.x gave it (removed in later
// releases); any other object must have a `bool` method of its own.
bool pandas_bool(py::handle obj);

// np.min of a pandas DataFrame: the minimum of each column as a Series, as
// pandas 1.x gave it (pandas 2 reduces over the whole frame).
py::object np_min(py::handle obj);

// Series.dt.week (ISO week number), removed in pandas 2: integer values, or
// floats with NaN where the date is missing.
py::object dt_iso_week(py::handle datetime_series);

}  // namespace qv::compat
