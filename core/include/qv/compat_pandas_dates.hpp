// pandas' date parsing and date dtypes as the date features read them, the
// same on the pandas 2 and pandas 3 lines. pandas 3 infers its string dtype
// for text columns (pandas 2 kept object), parses texts to microseconds and
// datetime64 objects to their own unit (pandas 2 always gave nanoseconds), and
// refuses mixed time zones with an error (pandas 2 warned and returned
// objects). Shims the new line needs say so; those only pandas 2 needs carry
// their drop condition.
#pragma once

#include "qv/py.hpp"

#include <optional>
#include <string>

namespace qv::compat {
namespace py = pybind11;

// Whether the installed pandas is of the pandas 3 line or later.
bool pandas_infers_units();

// pd.to_datetime(arg), or with utc=True, through the given pandas module,
// without the "Could not infer format" UserWarning and without pandas 2's
// FutureWarning about mixed time zones (its object result is recognised by
// holds_mixed_offsets instead).
py::object to_datetime_quietly(py::handle pd, py::handle arg, bool utc);

// A pandas 2 result of to_datetime holding datetimes of different offsets:
// object values where a parse gives datetime64 ones.
// drop-when: pandas>=3.0
bool holds_mixed_offsets(py::handle parsed);

// A ValueError of to_datetime telling the caller to pass utc=True: entries of
// different time zones (texts on the pandas 3 line; aware datetime objects on
// both lines).
bool asks_for_utc(const py::error_already_set &error);

// A parse result (DatetimeIndex, Series or Timestamp) in nanoseconds: the unit
// pandas 2 always gave, which the pandas 3 line needs converting explicitly.
// Other results come back unchanged; a time outside the nanosecond range
// raises pandas' OutOfBoundsDatetime, as pandas 2's parse did.
py::object in_nanoseconds(py::handle parsed);

// t.values of a parse result: for a DatetimeIndex with a time zone, the UTC
// datetime64 values pandas 2 gave, without pandas 3.1's warning that the
// property will return pandas' own array instead. Needed from pandas 3.1 on.
py::object datetime_values(py::handle parsed);

// A column's dtype text (str(column.dtype)) as the date tests compare it:
// pandas 3's default string dtype of a text column reads "object", and a naive
// datetime64 dtype of the unit pandas 3 inferred reads "datetime64[ns]", the
// texts pandas 2 gave the same data. Needed from pandas 3 on.
std::string date_dtype_text(std::string text);

// Whether pd.to_datetime(column) would convert column through its cache of
// distinct values (pandas' private should_cache, read on both lines);
// nullopt when this pandas has no such step or pd.to_datetime is not the
// function that uses it.
// drop-when: never
std::optional<bool> to_datetime_would_cache(py::handle column);

}  // namespace qv::compat
