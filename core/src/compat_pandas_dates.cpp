/*
 * Normalises pandas datetime parsing across releases. to_datetime runs with its format and
 * mixed-zone warnings silenced, and every datetime result is brought to nanoseconds. It detects
 * mixed-offset object results and the error that asks for utc=True, and gives naive values of a
 * zoned index. It also maps dtype texts and says whether to_datetime would cache a column.
 */
#include "qv/compat_pandas_dates.hpp"

#include <pybind11/numpy.h>

#include "qv/compat.hpp"
#include "qv/pyops.hpp"
#include "qv/silenced_warnings.hpp"

namespace qv::compat {

namespace { namespace QV_FILE_NS {

py::object pandas() { return qv::import_module("pandas"); }

bool is_series(py::handle obj) { return is_instance(obj, pandas().attr("Series")); }

// Whether the installed pandas is of the pandas 3 line or later.
bool pandas_infers_units() { return release_of("pandas").first >= 3; }

// The unit of a datetime64 dtype, numpy's or pandas' time-zone one; empty
// for any other dtype.
std::string datetime_unit(py::handle dtype) {
    if (py::isinstance<py::dtype>(dtype)) {
        if (py::reinterpret_borrow<py::dtype>(dtype).kind() != 'M') return {};
        // datetime_data returns the unit and a step count; only the unit is kept, for example "ms"
        // for datetime64[ms].
        return to_std(qv::import_module("numpy").attr("datetime_data")(dtype)[py::int_(0)]);
    }
    if (!is_instance(dtype, pandas().attr("DatetimeTZDtype"))) return {};
    return to_std(dtype.attr("unit"));
}

}}  // namespace

py::object as_nanoseconds(py::handle stamps) {
    using namespace QV_FILE_NS;
    py::object held = py::reinterpret_borrow<py::object>(stamps);
    py::object pd = pandas();
    if (is_instance(stamps, pd.attr("Timestamp")))
        return to_std(stamps.attr("unit")) == "ns" ? held : stamps.attr("as_unit")("ns");
    bool series = is_series(stamps);
    // Anything but a Timestamp, Series or Index comes back unchanged. So does a Series or Index
    // whose dtype is not datetime64 or is already in ns.
    if (!series && !is_instance(stamps, pd.attr("Index"))) return held;
    std::string unit = datetime_unit(stamps.attr("dtype"));
    if (unit.empty() || unit == "ns") return held;
    // A Series converts through its dt accessor, an Index directly.
    return series ? stamps.attr("dt").attr("as_unit")("ns") : stamps.attr("as_unit")("ns");
}

py::object to_datetime_ns(py::handle pd, py::handle arg, bool utc) {
    py::object parsed = with_warnings_silenced(
        {{"Could not infer format", PyExc_UserWarning},
         // drop-when: pandas>=3.0
         {"In a future version of pandas, parsing datetimes with mixed time zones", PyExc_FutureWarning}},
        [&] {
            py::object to_datetime = pd.attr("to_datetime");
            return utc ? to_datetime(arg, py::arg("utc") = true) : to_datetime(arg);
        });
    return as_nanoseconds(parsed);
}

// A parse that returns object values holds datetimes (and NaT) of different
// offsets: pandas 2 gives no other object result without errors="ignore".
bool holds_mixed_offsets(py::handle parsed) {
    using namespace QV_FILE_NS;
    if (!is_series(parsed) && !is_instance(parsed, pandas().attr("Index"))) return false;
    return to_std(str(parsed.attr("dtype"))) == "object" && truthy(parsed.attr("size"));
}

bool asks_for_utc(const py::error_already_set &error) {
    if (!error.matches(PyExc_ValueError)) return false;
    // Matched by text: a ValueError whose message mentions utc=True.
    return contains(str(error.value()), py::str("utc=True"));
}

py::object datetime_values(py::handle parsed) {
    using namespace QV_FILE_NS;
    py::object pd = pandas();
    // Only an exact DatetimeIndex with a zone is converted to naive UTC first. Subclasses and
    // naive indexes give their values as they are.
    if (Py_TYPE(parsed.ptr()) == reinterpret_cast<PyTypeObject *>(pd.attr("DatetimeIndex").ptr()) &&
        !parsed.attr("tz").is_none())
        return parsed.attr("tz_convert")(py::none()).attr("values");
    return parsed.attr("values");
}

std::string date_dtype_text(std::string text) {
    using namespace QV_FILE_NS;
    if (text == "str") return "object";
    // "str" reads as object. From pandas 3 on, any datetime64 text without a comma, such as
    // datetime64[s], maps to datetime64[ns], while a zoned text like "datetime64[ns, UTC]" stays.
    if (pandas_infers_units() && text.rfind("datetime64[", 0) == 0 && text.find(',') == std::string::npos)
        return "datetime64[ns]";
    return text;
}

std::optional<bool> to_datetime_would_cache(py::handle column) {
    py::object tools = qv::import_module("pandas.core.tools.datetimes");
    py::object to_datetime = attr_or_empty(tools, "to_datetime");
    py::object should_cache = attr_or_empty(tools, "should_cache");
    // No answer when pandas.to_datetime is not the module's own function or a private helper is
    // gone.
    if (!to_datetime || !should_cache || qv::import_module("pandas").attr("to_datetime").ptr() != to_datetime.ptr())
        return std::nullopt;
    return truthy(should_cache(column));
}

}  // namespace qv::compat
