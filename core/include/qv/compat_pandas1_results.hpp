// Results pandas 1.x gave, which pandas 2 changed or removed and the
// package's behaviour still relies on. None depends on the installed release
// (every pandas in range, >=2.2,<4, needs them); each can go only when the
// package stops promising the pandas 1.x result.
#pragma once

#include "qv/py.hpp"

namespace qv::compat {
namespace py = pybind11;

// Series.bool() / DataFrame.bool() as pandas 1.x gave it (deprecated in 2.1,
// gone in 3.0); any other object must have a `bool` method of its own.
// drop-when: never
bool pandas_bool(py::handle obj);

// np.min(obj) through the given numpy module (a module global, so a stand-in
// is called as it is). A pandas DataFrame gives the minimum of each column as
// a Series, as pandas 1.x made np.min do (pandas 2 reduces the whole frame).
// drop-when: never
py::object np_min(py::handle np, py::handle obj);

// Series.dt.week (ISO week number), removed in pandas 2: integer values, or
// floats with NaN where the date is missing.
// drop-when: never
py::object dt_iso_week(py::handle datetime_series);

// pd.to_datetime(arg) through the given pandas module, without the
// "Could not infer format" UserWarning that pandas 2 added for texts it parses
// element by element (pandas 1.x parsed them the same way, silently).
// drop-when: never
py::object to_datetime(py::handle pd, py::handle arg);

}  // namespace qv::compat
