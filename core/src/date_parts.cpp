#include "qv/date_parts.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "qv/arrays.hpp"
#include "qv/compat.hpp"
#include "qv/compat_dates.hpp"
#include "qv/errors.hpp"

namespace qv::dates {

const Extractor kExtractors[16] = {
    {"DayExtractTransformer", "_day_of_month", Part::Day},
    {"HourExtractTransformer", "_hour", Part::Hour},
    {"DayOfWeekExtractTransformer", "_day_of_week", Part::DayOfWeek},
    {"DayOfYearExtractTransformer", "_day_of_year", Part::DayOfYear},
    {"WeekExtractTransformer", "_iso_week", Part::Week},
    {"MonthExtractTransformer", "_month", Part::Month},
    {"YearExtractTransformer", "_year", Part::Year},
    {"SecondExtractTransformer", "_second", Part::Second},
    {"MinuteExtractTransformer", "_minute", Part::Minute},
    {"DateToSecondsTransformer", "_seconds_since_epoch", Part::SecondsSinceEpoch},
    {"DateToFloatTimestampTransformer", "_values_as_float", Part::FloatNanoseconds},
    {"DateToTimestampTransformer", "_values_as_int", Part::IntNanoseconds},
    {"TimestampExtractTransformer", "_asi8", Part::Asi8},
    {"FloatTimestampExtractTransformer", "_asi8_as_float", Part::FloatAsi8},
    {"DatetimeExtractTransformer", "_parsed", Part::Parsed},
    {"FloatTimestampExtractTransformer32", "_float32_seconds", Part::FloatSeconds32},
};

const Extractor *find_extractor(std::string_view class_name) {
    for (const Extractor &e : kExtractors)
        if (class_name == e.class_name) return &e;
    return nullptr;
}

// ---- the native ISO kernel --------------------------------------------------

namespace {

constexpr std::int64_t kNaT = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kNanosPerSecond = 1000000000;

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Digits at s[at..at+count), or -1.
int digits(const char *s, size_t at, size_t count) {
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The two forms: "YYYY-MM-DD", and "YYYY-MM-DD?HH:MM:SS" with ? a space or T.
struct Form {
    size_t length;
    char separator;
};

std::optional<Form> form_of(const IsoEntry &e) {
    if (e.length == 10) return Form{10, 0};
    if (e.length == 19 && (e.text[10] == ' ' || e.text[10] == 'T')) return Form{19, e.text[10]};
    return std::nullopt;
}

bool parse_one(const IsoEntry &e, const Form &form, std::int64_t &out) {
    const char *s = e.text;
    if (e.length != form.length || s[4] != '-' || s[7] != '-') return false;
    const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
    // Whole years inside pandas' nanosecond range (1677-09-21 to 2262-04-11).
    if (y < 1678 || y > 2261 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
    std::int64_t seconds = days_from_civil(y, m, d) * 86400;
    if (form.separator) {
        if (s[10] != form.separator || s[13] != ':' || s[16] != ':') return false;
        const int hh = digits(s, 11, 2), mm = digits(s, 14, 2), ss = digits(s, 17, 2);
        if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
        seconds += hh * 3600 + mm * 60 + ss;
    }
    out = seconds * kNanosPerSecond;
    return true;
}

}  // namespace

std::optional<std::vector<std::int64_t>> parse_iso_entries(const std::vector<IsoEntry> &entries) {
    std::optional<Form> form;
    std::vector<std::int64_t> out(entries.size(), kNaT);
    for (size_t i = 0; i < entries.size(); ++i) {
        const IsoEntry &e = entries[i];
        if (!e.text) continue;
        if (!form && !(form = form_of(e))) return std::nullopt;
        if (!parse_one(e, *form, out[i])) return std::nullopt;
    }
    // A column without a text is left to pandas.
    if (!form) return std::nullopt;
    return out;
}

// ---- parse ------------------------------------------------------------------

namespace {

// The native parse equals pd.to_datetime(column) when: pandas is the real
// module; the column is a one-dimensional object array; every entry is None,
// a float NaN, an empty text (pandas' missing values) or an ASCII text of the
// one strict form the first text sets, with a valid date in whole years of
// the nanosecond range. pandas then guesses the ISO format of that first text
// ("%Y-%m-%d", "%Y-%m-%d %H:%M:%S" or "%Y-%m-%dT%H:%M:%S"), reads every text
// of the same form to the same wall-clock time without a time zone, missing
// entries to NaT, and returns a datetime64[ns] DatetimeIndex without name or
// frequency. Anything else (other separators, fractions, offsets, numbers,
// datetime objects) goes to pandas before any effect.
std::optional<py::object> parse_natively(const Libraries &libs, py::handle column) {
    if (libs.pd.ptr() != py::module_::import("pandas").ptr()) return std::nullopt;
    if (!is_object_array(column)) return std::nullopt;
    ArrayView view(column);
    if (view.ndim() != 1 || view.size() == 0) return std::nullopt;
    std::vector<IsoEntry> entries(static_cast<size_t>(view.size()));
    for (py::ssize_t i = 0; i < view.size(); ++i) {
        PyObject *o = view.obj1(i);
        IsoEntry &e = entries[static_cast<size_t>(i)];
        if (o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
            e = {nullptr, 0};
        } else if (PyUnicode_CheckExact(o) && PyUnicode_IS_COMPACT_ASCII(o)) {
            const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
            e = {n ? static_cast<const char *>(PyUnicode_DATA(o)) : nullptr, n};
        } else {
            return std::nullopt;
        }
    }
    auto nanos = parse_iso_entries(entries);
    if (!nanos) return std::nullopt;
    py::object np = py::module_::import("numpy");
    py::array values = np.attr("empty")(view.size(), py::arg("dtype") = "datetime64[ns]");
    std::memcpy(values.mutable_data(), nanos->data(), nanos->size() * sizeof(std::int64_t));
    return libs.pd.attr("DatetimeIndex")(values);
}

py::object total_seconds_through_dt(const Libraries &libs, py::handle differences) {
    return libs.pd.attr("Series")(differences).attr("dt").attr("total_seconds")();
}

}  // namespace

py::object parse(const Libraries &libs, py::handle column) {
    if (auto native = parse_natively(libs, column)) return *native;
    return compat::to_datetime(libs.pd, column);
}

py::object derive(Part part, const Libraries &libs, py::handle t) {
    switch (part) {
        case Part::Day: return t.attr("day");
        case Part::Hour: return t.attr("hour");
        case Part::DayOfWeek: return t.attr("dayofweek");
        case Part::DayOfYear: return t.attr("dayofyear");
        case Part::Week: return compat::index_iso_week(t);
        case Part::Month: return t.attr("month");
        case Part::Year: return t.attr("year");
        case Part::Second: return t.attr("second");
        case Part::Minute: return t.attr("minute");
        case Part::SecondsSinceEpoch: {
            py::dict parts;
            parts["year"] = py::list(py::make_tuple(1970));
            parts["month"] = py::list(py::make_tuple(1));
            parts["day"] = py::list(py::make_tuple(1));
            py::object reference = compat::to_datetime(libs.pd, libs.pd.attr("DataFrame")(parts));
            // A scalar epoch, so that columns of any length subtract it.
            py::object epoch = reference.attr("iloc")[py::int_(0)];
            return total_seconds_through_dt(libs, t - epoch);
        }
        case Part::FloatNanoseconds: return t.attr("values").attr("astype")(compat::float64_type(libs.np));
        case Part::IntNanoseconds: return t.attr("values").attr("astype")(libs.np.attr("int64"));
        case Part::Asi8: return t.attr("asi8");
        case Part::FloatAsi8: return t.attr("asi8").attr("astype")(compat::float64_type(libs.np));
        case Part::Parsed: return py::reinterpret_borrow<py::object>(t);
        case Part::FloatSeconds32: {
            py::object wall = t.attr("tz_localize")(py::none());
            py::object seconds = (wall - compat::naive_posix_epoch(libs.datetime)).attr("total_seconds")();
            return seconds.attr("astype")(libs.np.attr("float32"));
        }
    }
    return py::none();
}

}  // namespace qv::dates
