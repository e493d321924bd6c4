// Date parts of a column of times: the parse and the sixteen derivations the
// date-part extractors are made of, shared by the extractors and by the date
// aggregation driver so that both give the very same values.
#pragma once

#include "qv/py.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qv/object_stack.hpp"

namespace qv::dates {
namespace py = pybind11;

enum class Part {
    Day, Hour, DayOfWeek, DayOfYear, Week, Month, Year, Second, Minute,
    SecondsSinceEpoch, FloatNanoseconds, IntNanoseconds, Asi8, FloatAsi8, Parsed, FloatSeconds32,
};

// One extractor class: its name, the module-level function it hands its base
// (named, so that pickle finds it) and what that function derives.
struct Extractor {
    const char *class_name;
    const char *function_name;
    Part part;
};

// The sixteen extractors in module order.
extern const Extractor kExtractors[16];

// The module objects a derivation goes through: the np, pd and datetime
// globals of the extractors' module, read at each call.
struct Libraries {
    py::object np, pd, datetime;
};

// pandas' to_datetime(column) as the date features read it, by the detector
// and the extractors alike: a column whose entries carry different UTC offsets
// (pandas asks for utc=True) is read with utc=True, one instant per entry, as
// naive UTC times; datetimes come back in nanoseconds on every pandas line.
// pandas' own error passes out for what it cannot read. A one-dimensional
// object column of ISO texts is read natively (date_parts.cpp, scan_iso, says
// why that gives the same); `natively`, when given, tells which way it went.
py::object read(py::handle pd, py::handle column, bool *natively = nullptr);

// read(libs.pd, column).
py::object parse(const Libraries &libs, py::handle column, bool *natively = nullptr);

// Whether read() would read the column natively: then pandas' to_datetime
// reads it too, to the same instants, and read() raises nothing.
bool reads_natively(py::handle pd, py::handle column);

// The value one extractor function returns for the parsed column.
py::object derive(Part part, const Libraries &libs, py::handle parsed);

// ---- calendar fields computed natively ---------------------------------------

// The nanoseconds of a parsed column, when it is a DatetimeIndex of
// datetime64[ns] values, naive or in a fixed offset's datetime.timezone (as
// pandas reads texts with offsets), and the libraries are numpy, pandas and
// datetime themselves; nullptr otherwise.
class ParsedTimes;
std::shared_ptr<ParsedTimes> parsed_nanoseconds(const Libraries &libs, py::handle parsed);

// The column of derive(part, ...) as it is stacked into an object array,
// computed from the nanoseconds; nullptr for a part left to derive().
std::unique_ptr<ColumnSource> part_column(Part part, std::shared_ptr<ParsedTimes> times);

// ---- results made without effects ---------------------------------------------

// The aggregation driver marks a result it made with no effect beyond new
// objects (no log record, no warning, no code of the caller's) from arguments
// whose every part it read natively, so that whoever holds that very result
// knows a second call on the same, unchanged arguments would give an equal
// result and do nothing else. The mark is per thread and names the result by
// address only, keeping nothing alive.
void mark_effect_free(py::handle result);
void clear_effect_free_mark();
// Whether `result` carries the mark; the mark is gone afterwards either way.
bool take_effect_free_mark(py::handle result);

// ---- the calendar of a time (no Python) -------------------------------------

// The calendar fields of a time, as pandas reads them from nanoseconds since
// 1970-01-01 (proleptic Gregorian calendar, Monday 0, ISO 8601 weeks).
struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second, day_of_week, day_of_year, iso_week;
};
CivilTime civil_time(std::int64_t nanoseconds);

}  // namespace qv::dates
