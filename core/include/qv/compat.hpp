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

// np.min(obj) through the given numpy module (a module global, so a stand-in
// is called as it is). A pandas DataFrame gives the minimum of each column as
// a Series, as pandas 1.x made np.min do (pandas 2 reduces the whole frame).
py::object np_min(py::handle np, py::handle obj);

// Series.dt.week (ISO week number), removed in pandas 2: integer values, or
// floats with NaN where the date is missing.
py::object dt_iso_week(py::handle datetime_series);

// pd.to_datetime(arg) through the given pandas module, without the
// "Could not infer format" UserWarning that pandas 2 added for texts it parses
// element by element (pandas 1.x parsed them the same way, silently).
py::object to_datetime(py::handle pd, py::handle arg);

// check_array's keyword for its finiteness test: `ensure_all_finite` in
// current scikit-learn, `force_all_finite` in the releases that named it so.
const char *check_array_finite_keyword();

// estimator._check_n_features(X, reset=reset) of the releases that had it on
// BaseEstimator; the same function of sklearn.utils.validation on current
// ones. Sets or checks n_features_in_, raising scikit-learn's ValueError.
void check_n_features(py::handle estimator, py::handle X, bool reset);

// OneHotEncoder's keyword for sparse output: `sparse_output` in current
// scikit-learn, `sparse` before.
const char *onehot_sparse_keyword();

// cls(strategy=strategy, missing_values=missing_values). Current releases
// drop all-missing columns under the "constant" strategy; those get
// keep_empty_features=True so the output keeps the input's width.
py::object simple_imputer(py::handle cls, py::handle strategy, py::handle missing_values);

}  // namespace qv::compat
