// pandas' date parsing and date dtypes as the date features read them, the
// same on the pandas 2 and pandas 3 lines. pandas 3 infers its string dtype
// for text columns (pandas 2 kept object), parses texts to microseconds and
// datetime64 objects to their own unit (pandas 2 always gave nanoseconds), and
// refuses mixed time zones with an error (pandas 2 warned and returned
// objects). Each shim carries the markers compat_pandas.hpp describes.
#pragma once

#include "qv/py.hpp"

#include <optional>
#include <string>

namespace qv::compat {
namespace py = pybind11;

// pd.to_datetime(arg), or with utc=True, through the given pandas module, in
// nanoseconds (see as_nanoseconds), without the "Could not infer format"
// UserWarning pandas 2 added for texts it parses element by element (pandas
// 1.x parsed them the same way, silently) and without pandas 2's FutureWarning
// about mixed time zones (its object result is recognised by
// holds_mixed_offsets instead; pandas 3 raises, see asks_for_utc).
// needed-from: pandas>=3.0
// drop-when: never
py::object to_datetime_ns(py::handle pd, py::handle arg, bool utc = false);

// A pandas 2 result of to_datetime holding datetimes of different offsets:
// object values where a parse gives datetime64 ones.
// drop-when: pandas>=3.0
bool holds_mixed_offsets(py::handle parsed);

// A ValueError of to_datetime telling the caller to pass utc=True: entries of
// different time zones (texts on the pandas 3 line; aware datetime objects on
// both lines).
// drop-when: never
bool asks_for_utc(const py::error_already_set &error);

// A datetime-like result of pandas (Series, DatetimeIndex, Timestamp) in
// nanoseconds, with its time zone kept: the unit pandas 2 always gave, which
// the pandas 3 line needs converting explicitly (it infers the unit,
// microseconds for most texts). Anything that is not datetime-like, or
// already ns, comes back as it is; a time outside the nanosecond range raises
// pandas' OutOfBoundsDatetime, as pandas 2's parse did.
// needed-from: pandas>=3.0
// drop-when: never
py::object as_nanoseconds(py::handle stamps);

// t.values of a parse result: for a DatetimeIndex with a time zone, the UTC
// datetime64 values pandas 2 gave, without pandas 3.1's warning that the
// property will return pandas' own array instead.
// needed-from: pandas>=3.1
// drop-when: never
py::object datetime_values(py::handle parsed);

// A column's dtype text (str(column.dtype)) as the date tests compare it:
// pandas 3's default string dtype of a text column reads "object", and a naive
// datetime64 dtype of the unit pandas 3 inferred reads "datetime64[ns]", the
// texts pandas 2 gave the same data.
// needed-from: pandas>=3.0
// drop-when: never
std::string date_dtype_text(std::string text);

// Whether pd.to_datetime(column) would convert column through its cache of
// distinct values (pandas' private should_cache, read on both lines);
// nullopt when this pandas has no such step or pd.to_datetime is not the
// function that uses it.
// drop-when: never
std::optional<bool> to_datetime_would_cache(py::handle column);

}  // namespace qv::compat
