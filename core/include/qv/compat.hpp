// The one place that knows which numpy / pandas / scikit-learn release is
// installed. Three kinds of shim, kept apart:
// - here, calls whose names moved between the releases the package's
//   dependency ranges admit (scikit-learn >=1.9,<1.11; pandas >=2.2,<4;
//   numpy >=2,<3): only branches some release in range can take;
// - in compat_pandas.hpp and compat_pandas_dates.hpp, what differs between
//   the pandas 2 and 3 lines;
// - in compat_pandas1_results.hpp, results pandas 1.x gave that later releases
//   changed or dropped, which the package's behaviour still relies on.
// Each shim says when it can go, in a marker a test reads against the
// declared minimums: `drop-when: <dist>>=<version>` (dead once the oldest
// supported release is that one) or `drop-when: never` (no release removes
// the need; what would is said in words).
#pragma once

#include <utility>

#include "qv/py.hpp"

#include "qv/compat_pandas.hpp"
#include "qv/compat_pandas_dates.hpp"
#include "qv/compat_pandas1_results.hpp"

namespace qv::compat {
namespace py = pybind11;

// sklearn.utils.validation._check_n_features(estimator, X, reset=reset): sets
// or checks n_features_in_, raising scikit-learn's ValueError. Private API
// (it moved off BaseEstimator in 1.6); can go when a scikit-learn release in
// range removes it, for validate_data(reset=...) on every caller.
// drop-when: never
void check_n_features(py::handle estimator, py::handle X, bool reset);

// cls(strategy=strategy, missing_values=missing_values). scikit-learn 1.9
// drops all-missing columns under the "constant" strategy, which earlier
// releases kept; those get keep_empty_features=True so the output keeps the
// input's width. Can go only with callers that accept the narrower output.
// drop-when: never
py::object simple_imputer(py::handle cls, py::handle strategy, py::handle missing_values);

// The memory order of OrdinalEncoder.transform's codes, 'C' or 'F':
// scikit-learn 1.10 fills them column by column into a Fortran-ordered
// array, earlier releases row by row into a C-ordered one.
// drop-when: scikit-learn>=1.10
char ordinal_codes_order();

// (major, minor) of an installed library, from the leading digits of the
// first two dotted fields of its module's __version__ ("1.10.0rc1" gives 1, 10).
// drop-when: never
std::pair<int, int> release_of(const char *module);

}  // namespace qv::compat
