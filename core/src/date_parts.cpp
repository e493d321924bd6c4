#include "qv/date_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "qv/arrays.hpp"
#include "qv/compat.hpp"
#include "qv/compat_dates.hpp"
#include "qv/compat_pandas_dates.hpp"
#include "qv/errors.hpp"
#include "qv/pyops.hpp"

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

// ---- the native ISO kernel --------------------------------------------------

namespace { namespace QV_FILE_NS {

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

// One entry of a column: a text, or a value pandas reads as missing.
struct IsoEntry {
    const char *text;  // nullptr: missing (None, NaN or the empty text)
    size_t length;
};

// The forms: "YYYY-MM-DD", and "YYYY-MM-DD?HH:MM:SS" with ? a space or T,
// then optionally a fraction of one to nine digits, then optionally a zone,
// "Z" or "+HH:MM"/"-HH:MM". The first text sets the separator and whether a
// fraction and a zone follow; the digits of the fraction and the kind of zone
// may vary from text to text.
struct Form {
    char separator;  // 0: the date alone
    bool fraction, zone;
};

std::optional<Form> form_of(const IsoEntry &e) {
    if (e.length == 10) return Form{0, false, false};
    if (e.length < 19 || (e.text[10] != ' ' && e.text[10] != 'T')) return std::nullopt;
    const bool fraction = e.length > 19 && e.text[19] == '.';
    size_t end = 19;
    if (fraction)
        while (end + 1 < e.length && e.text[end + 1] >= '0' && e.text[end + 1] <= '9') ++end;
    return Form{e.text[10], fraction, e.length > (fraction ? end + 1 : 19)};
}

// One time of an entry: nanoseconds of its wall clock since 1970-01-01, and
// its zone's offset east of UTC in seconds (0 without a zone).
struct IsoTime {
    std::int64_t local;
    int offset;
};

bool parse_one(const IsoEntry &e, const Form &form, IsoTime &out) {
    const char *s = e.text;
    const size_t n = e.length;
    if (n < 10 || s[4] != '-' || s[7] != '-') return false;
    const int y = digits(s, 0, 4), m = digits(s, 5, 2), d = digits(s, 8, 2);
    // Whole years inside pandas' nanosecond range (1677-09-21 to 2262-04-11),
    // which a zone's shift of less than a day keeps them in.
    if (y < 1678 || y > 2261 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return false;
    std::int64_t seconds = days_from_civil(y, m, d) * 86400;
    out = {0, 0};
    if (!form.separator) {
        if (n != 10) return false;
        out.local = seconds * kNanosPerSecond;
        return true;
    }
    if (n < 19 || s[10] != form.separator || s[13] != ':' || s[16] != ':') return false;
    const int hh = digits(s, 11, 2), mm = digits(s, 14, 2), ss = digits(s, 17, 2);
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    seconds += hh * 3600 + mm * 60 + ss;
    std::int64_t nanos = 0;
    size_t at = 19;
    if (form.fraction) {
        if (at >= n || s[at] != '.') return false;
        size_t count = 0;
        for (++at; at < n && s[at] >= '0' && s[at] <= '9' && count < 10; ++at, ++count) nanos = nanos * 10 + (s[at] - '0');
        if (count < 1 || count > 9) return false;
        for (; count < 9; ++count) nanos *= 10;
    }
    if (form.zone) {
        if (n == at + 1 && s[at] == 'Z') {
            out.offset = 0;
        } else {
            if (n != at + 6 || (s[at] != '+' && s[at] != '-') || s[at + 3] != ':') return false;
            const int oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
            if (oh < 0 || oh > 23 || om < 0 || om > 59) return false;
            out.offset = (s[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        }
    } else if (n != at) {
        return false;
    }
    out.local = seconds * kNanosPerSecond + nanos;
    return true;
}

// The zones of a column's times: none, one offset for every time, or several.
struct Zones {
    bool any = false, mixed = false;
    int offset = 0;
};

// Entry by entry: the form the first text sets, the times in UTC (the wall
// clock for texts without a zone), and the zones met.
class IsoScan {
public:
    // False when the entry is not of that form (or not a valid time).
    bool step(const IsoEntry &e, std::int64_t &out) {
        out = kNaT;
        if (!e.text) return true;
        if (!form_ && !(form_ = form_of(e))) return false;
        IsoTime t;
        if (!parse_one(e, *form_, t)) return false;
        out = t.local - static_cast<std::int64_t>(t.offset) * kNanosPerSecond;
        if (form_->zone) {
            if (!zones_.any) zones_.offset = t.offset;
            zones_.mixed = zones_.mixed || t.offset != zones_.offset;
            zones_.any = true;
        }
        return true;
    }
    // A column without a text is left to pandas.
    bool done() const { return form_.has_value(); }
    const Zones &zones() const { return zones_; }

private:
    std::optional<Form> form_;
    Zones zones_;
};

}}  // namespace

// ---- read -------------------------------------------------------------------

namespace { namespace QV_FILE_NS {

// The native read equals read(pd, column) when: pandas is the real module
// with its own to_datetime; the column is a one-dimensional object array;
// every entry is None, a float NaN, an empty text (pandas' missing values) or
// an ASCII text of the one form the first text sets (IsoScan), with a valid
// date in whole years of the nanosecond range. pandas then guesses the ISO
// format of that first text ("%Y-%m-%d", "%Y-%m-%d %H:%M:%S" or with T, with
// ".%f" and "%z" as the text has them), reads every text of the same form to
// the same time, missing entries to NaT, and returns a DatetimeIndex without
// name or frequency: without a zone, of the wall-clock times; when every time
// has the same offset, of the instants in that zone (datetime.timezone.utc
// for offset 0, which "Z", "+00:00" and "-00:00" all give, else a
// datetime.timezone of the offset); times of different offsets make pandas 3
// ask for utc=True and pandas 2 warn and return objects, which read() turns
// into naive UTC instants either way. Every result comes in nanoseconds.
// Anything else (other separators, forms or zones, numbers, datetime
// objects) goes to pandas before any effect.
// Writes the nanoseconds to out (when given; then partly written on a
// decline) and gives the zones when the column is of that kind.
std::optional<Zones> scan_iso(py::handle pd, py::handle column, std::int64_t *out) {
    if (!is_object_array(column)) return std::nullopt;
    py::object pandas = qv::import_module("pandas");
    if (pd.ptr() != pandas.ptr()) return std::nullopt;
    py::object own = attr_or_empty(qv::import_module("pandas.core.tools.datetimes"), "to_datetime");
    if (!own || pandas.attr("to_datetime").ptr() != own.ptr()) return std::nullopt;
    ArrayView view(column);
    if (view.ndim() != 1 || view.size() == 0) return std::nullopt;
    IsoScan scan;
    std::int64_t ns;
    for (py::ssize_t i = 0; i < view.size(); ++i) {
        PyObject *o = view.obj1(i);
        IsoEntry e;
        if (o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
            e = {nullptr, 0};
        } else if (PyUnicode_CheckExact(o) && PyUnicode_IS_COMPACT_ASCII(o)) {
            const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(o));
            e = {n ? static_cast<const char *>(PyUnicode_DATA(o)) : nullptr, n};
        } else {
            return std::nullopt;
        }
        if (!scan.step(e, ns)) return std::nullopt;
        if (out) out[i] = ns;
    }
    if (!scan.done()) return std::nullopt;
    return scan.zones();
}

// The zone pandas gives times that all have this offset.
py::object fixed_zone(int offset) {
    py::object datetime = qv::import_module("datetime");
    py::object timezone = datetime.attr("timezone");
    if (offset == 0) return timezone.attr("utc");
    return timezone(datetime.attr("timedelta")(py::arg("seconds") = offset));
}

std::optional<py::object> read_natively(py::handle pd, py::handle column) {
    if (!is_object_array(column)) return std::nullopt;
    py::object np = qv::import_module("numpy");
    py::array values = np.attr("empty")(py::len(column), py::arg("dtype") = "datetime64[ns]");
    std::optional<Zones> zones = scan_iso(pd, column, static_cast<std::int64_t *>(values.mutable_data()));
    if (!zones) return std::nullopt;
    py::object index = pd.attr("DatetimeIndex")(values);
    if (!zones->any || zones->mixed) return index;
    return index.attr("tz_localize")(fixed_zone(0)).attr("tz_convert")(fixed_zone(zones->offset));
}

py::object total_seconds_through_dt(const Libraries &libs, py::handle differences) {
    return libs.pd.attr("Series")(differences).attr("dt").attr("total_seconds")();
}

// One instant per entry, without a time zone.
py::object naive_utc(py::handle pd, py::handle column) {
    py::object utc = compat::to_datetime_ns(pd, column, true);
    py::object holder = is_instance(utc, pd.attr("Series")) ? py::object(utc.attr("dt")) : utc;
    return holder.attr("tz_localize")(py::none());
}

}}  // namespace

bool reads_natively(py::handle pd, py::handle column) {
    using namespace QV_FILE_NS;
    return scan_iso(pd, column, nullptr).has_value();
}

py::object read(py::handle pd, py::handle column, bool *natively) {
    using namespace QV_FILE_NS;
    std::optional<py::object> native = read_natively(pd, column);
    if (natively) *natively = native.has_value();
    if (native) return *native;
    py::object parsed;
    try {
        parsed = compat::to_datetime_ns(pd, column);
    } catch (py::error_already_set &e) {
        if (!compat::asks_for_utc(e)) throw;
        try {
            parsed = naive_utc(pd, column);
        } catch (py::error_already_set &) {
            throw e;  // pandas' first answer is the one the caller sees
        }
    }
    if (compat::holds_mixed_offsets(parsed)) parsed = naive_utc(pd, column);
    return parsed;
}

py::object parse(const Libraries &libs, py::handle column, bool *natively) { return read(libs.pd, column, natively); }

namespace { namespace QV_FILE_NS {

constexpr const char *kEffectFreeKey = "quarvel_libs.dates.effect_free_result";


}}  // namespace

void mark_effect_free(py::handle result) {
    using namespace QV_FILE_NS;
    qv::put_in_thread_slot(kEffectFreeKey, steal(PyLong_FromVoidPtr(result.ptr())));
}

void clear_effect_free_mark() {
    using namespace QV_FILE_NS;
    qv::take_from_thread_slot(kEffectFreeKey);
}

bool take_effect_free_mark(py::handle result) {
    using namespace QV_FILE_NS;
    py::object address = qv::take_from_thread_slot(kEffectFreeKey);
    return !address.is_none() && PyLong_AsVoidPtr(address.ptr()) == result.ptr();
}

py::object derive(Part part, const Libraries &libs, py::handle t) {
    using namespace QV_FILE_NS;
    switch (part) {
        case Part::Day: return t.attr("day");
        case Part::Hour: return t.attr("hour");
        // day_of_week and day_of_year: the same fields under the names pandas
        // keeps (the short ones warn from pandas 3.1 on).
        case Part::DayOfWeek: return t.attr("day_of_week");
        case Part::DayOfYear: return t.attr("day_of_year");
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
        case Part::FloatNanoseconds: return compat::datetime_values(t).attr("astype")(libs.np.attr("float64"));
        case Part::IntNanoseconds: return compat::datetime_values(t).attr("astype")(libs.np.attr("int64"));
        case Part::Asi8: return t.attr("asi8");
        case Part::FloatAsi8: return t.attr("asi8").attr("astype")(libs.np.attr("float64"));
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

// ---- calendar fields computed natively ------------------------------------------

namespace qv::dates {

namespace { namespace QV_FILE_NS {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Proleptic Gregorian date of a day count from 1970-01-01.
void civil_from_days(std::int64_t z, std::int64_t &y, int &m, int &d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr std::int64_t kNanosPerDay = 86400LL * kNanosPerSecond;

}}  // namespace

namespace { namespace QV_FILE_NS {

// The fields that depend on the day alone.
void fill_date(std::int64_t days, CivilTime &t) {
    civil_from_days(days, t.year, t.month, t.day);
    t.day_of_week = static_cast<int>(days + 3 - floor_div(days + 3, 7) * 7);  // 1970-01-01 was a Thursday
    t.day_of_year = static_cast<int>(days - days_from_civil(t.year, 1, 1) + 1);
    // ISO week: the week of the Thursday of the same Monday-started week.
    const std::int64_t thursday = days - t.day_of_week + 3;
    std::int64_t iso_year;
    int m, d;
    civil_from_days(thursday, iso_year, m, d);
    t.iso_week = static_cast<int>((thursday - days_from_civil(iso_year, 1, 1)) / 7 + 1);
}

void fill_time(std::int64_t ns, std::int64_t days, CivilTime &t) {
    const std::int64_t second_of_day = (ns - days * kNanosPerDay) / kNanosPerSecond;
    t.hour = static_cast<int>(second_of_day / 3600);
    t.minute = static_cast<int>(second_of_day % 3600 / 60);
    t.second = static_cast<int>(second_of_day % 60);
}

}}  // namespace

CivilTime civil_time(std::int64_t ns) {
    using namespace QV_FILE_NS;
    CivilTime t{};
    const std::int64_t days = floor_div(ns, kNanosPerDay);
    fill_date(days, t);
    fill_time(ns, days, t);
    return t;
}

class ParsedTimes {
public:
    // nanos: the times in UTC (or on a wall clock without zone); offset: the
    // zone's, in nanoseconds east of UTC, when there is one, which the
    // calendar fields are read in.
    ParsedTimes(py::array nanos, std::optional<std::int64_t> offset)
        : nanos_(std::move(nanos)), view_(nanos_), offset_(offset.value_or(0)), zoned_(offset.has_value()) {
        using namespace QV_FILE_NS;
        std::int64_t first = 0, last = 0;
        bool any = false, whole_days = true;
        for (py::ssize_t i = 0; i < view_.size(); ++i) {
            const std::int64_t ns = local(i);
            if (ns == kNaT) {
                has_nat_ = true;
                continue;
            }
            const std::int64_t days = floor_div(ns, kNanosPerDay);
            whole_days = whole_days && days * kNanosPerDay == ns;
            first = any ? std::min(first, days) : days;
            last = any ? std::max(last, days) : days;
            any = true;
        }
        // Dates of a column span few days: then each day gets one slot of a
        // dense table, never larger than the column itself.
        if (any && last - first < kDenseDays && last - first < view_.size()) {
            first_day_ = first;
            span_ = last - first + 1;
            whole_days_ = whole_days;
        }
    }
    // The time in UTC, and on the zone's wall clock (the same without a zone).
    std::int64_t at(py::ssize_t i) const { return view_.val1<std::int64_t>(i); }
    std::int64_t local(py::ssize_t i) const {
        using namespace QV_FILE_NS;
        const std::int64_t ns = at(i);
        return ns == kNaT ? ns : ns + offset_;
    }
    bool zoned() const { return zoned_; }
    bool has_nat() const { return has_nat_; }
    // The dense slot of a wall-clock time that is a whole day of the span, or -1.
    py::ssize_t day_slot(std::int64_t ns) const {
        using namespace QV_FILE_NS;
        if (!whole_days_ || ns == kNaT) return -1;
        return static_cast<py::ssize_t>(ns / kNanosPerDay - first_day_);
    }
    py::ssize_t span() const { return static_cast<py::ssize_t>(span_); }
    // Fields of rows [begin, begin + count), computed once for every part that asks.
    const CivilTime *civil(py::ssize_t begin, py::ssize_t count) {
        using namespace QV_FILE_NS;
        if (begin != block_begin_ || count != block_count_) {
            block_.resize(static_cast<size_t>(count));
            if (span_ && dense_.empty()) dense_.resize(static_cast<size_t>(span_));
            for (py::ssize_t i = 0; i < count; ++i) {
                const std::int64_t ns = local(begin + i);
                if (ns == kNaT) continue;
                CivilTime &t = block_[static_cast<size_t>(i)];
                const std::int64_t days = floor_div(ns, kNanosPerDay);
                // Dates repeat: the day's fields come from a small table.
                DayFields *e;
                if (span_) {
                    e = &dense_[static_cast<size_t>(days - first_day_)];
                } else {
                    const size_t slot = static_cast<size_t>(days) & (kDayTable - 1);
                    e = &hashed_[slot];
                    if (e->filled && hashed_days_[slot] != days) e->filled = false;
                    hashed_days_[slot] = days;
                }
                if (!e->filled) e->set(days);
                e->get(t);
                fill_time(ns, days, t);
            }
            block_begin_ = begin;
            block_count_ = count;
        }
        return block_.data();
    }

private:
    // The fields of one day, small so that the table stays in cache (years
    // of nanosecond times fit 16 bits).
    struct DayFields {
        std::int16_t year = 0, day_of_year = 0;
        std::int8_t month = 0, day = 0, day_of_week = 0, iso_week = 0;
        bool filled = false;
        void set(std::int64_t days) {
            using namespace QV_FILE_NS;
            CivilTime t{};
            fill_date(days, t);
            year = static_cast<std::int16_t>(t.year);
            day_of_year = static_cast<std::int16_t>(t.day_of_year);
            month = static_cast<std::int8_t>(t.month);
            day = static_cast<std::int8_t>(t.day);
            day_of_week = static_cast<std::int8_t>(t.day_of_week);
            iso_week = static_cast<std::int8_t>(t.iso_week);
            filled = true;
        }
        void get(CivilTime &t) const {
            t.year = year;
            t.day_of_year = day_of_year;
            t.month = month;
            t.day = day;
            t.day_of_week = day_of_week;
            t.iso_week = iso_week;
        }
    };
    static constexpr std::int64_t kDenseDays = 1 << 16;
    static constexpr size_t kDayTable = 4096;

    py::array nanos_;
    ArrayView view_;
    std::int64_t offset_;
    bool zoned_;
    bool has_nat_ = false;
    std::int64_t first_day_ = 0, span_ = 0;  // span_ 0: no dense table
    bool whole_days_ = false;
    std::vector<CivilTime> block_;
    py::ssize_t block_begin_ = -1, block_count_ = -1;
    std::vector<DayFields> dense_;
    std::vector<DayFields> hashed_ = std::vector<DayFields>(kDayTable);
    std::vector<std::int64_t> hashed_days_ = std::vector<std::int64_t>(kDayTable);
};

std::shared_ptr<ParsedTimes> parsed_nanoseconds(const Libraries &libs, py::handle parsed) {
    if (libs.np.ptr() != qv::import_module("numpy").ptr()) return nullptr;
    if (libs.pd.ptr() != qv::import_module("pandas").ptr()) return nullptr;
    py::object datetime = qv::import_module("datetime");
    if (libs.datetime.ptr() != datetime.attr("datetime").ptr()) return nullptr;
    if (Py_TYPE(parsed.ptr()) != reinterpret_cast<PyTypeObject *>(libs.pd.attr("DatetimeIndex").ptr())) return nullptr;
    py::object dtype = parsed.attr("dtype"), tz = parsed.attr("tz");
    std::optional<std::int64_t> offset;
    if (tz.is_none()) {
        if (!py::str(dtype).equal(py::str("datetime64[ns]"))) return nullptr;
    } else {
        // A fixed offset, as pandas reads one from texts: every field is the
        // wall clock's, the time stored and the nanosecond forms UTC's.
        if (Py_TYPE(tz.ptr()) != reinterpret_cast<PyTypeObject *>(datetime.attr("timezone").ptr())) return nullptr;
        if (!is_instance(dtype, libs.pd.attr("DatetimeTZDtype")) || to_std(dtype.attr("unit")) != "ns") return nullptr;
        py::object seconds = tz.attr("utcoffset")(py::none()).attr("total_seconds")();
        offset = static_cast<std::int64_t>(py::cast<double>(seconds)) * QV_FILE_NS::kNanosPerSecond;
    }
    py::array nanos = parsed.attr("asi8");
    if (nanos.ndim() != 1 || nanos.dtype().kind() != 'i' || nanos.itemsize() != 8) return nullptr;
    return std::make_shared<ParsedTimes>(nanos, offset);
}

namespace { namespace QV_FILE_NS {

// A new reference moved into a slot of the stacked array, which is empty
// until its column is filled (ColumnSource), so there is nothing to release
// and no second count to take; nullptr raises the error its maker set.
void move_into_empty(char *slot, PyObject *value) {
    if (!value) throw_current();
    std::memcpy(slot, &value, sizeof value);
}

// A calendar field: int32 values, or float64 with NaN at NaT when the column
// has one (pandas' field accessors; the ISO week through compat gives int64 or
// float64 the same way), boxed as numpy boxes them.
class FieldColumn : public ColumnSource {
public:
    FieldColumn(std::shared_ptr<ParsedTimes> times, int CivilTime::*field, bool year)
        : times_(std::move(times)), field_(field), year_(year) {}
    void fill(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride) override {
        const CivilTime *civil = times_->civil(begin, count);
        const bool as_float = times_->has_nat();
        for (py::ssize_t i = 0; i < count; ++i) {
            PyObject *o;
            if (times_->at(begin + i) == kNaT) {
                o = PyFloat_FromDouble(std::nan(""));
            } else {
                const CivilTime &t = civil[i];
                const long long v = year_ ? static_cast<long long>(t.year) : static_cast<long long>(t.*field_);
                o = boxed(v, as_float);
            }
            move_into_empty(first + i * stride, o);
        }
    }

private:
    // Field values are small (years 1678 to 2262 once shifted): one object per value.
    PyObject *boxed(long long v, bool as_float) {
        const long long index = year_ ? v - kFirstYear : v;
        if (index < 0 || index >= kTable) return as_float ? boxes().floating(static_cast<double>(v)) : boxes().integer(v);
        if (table_.empty()) table_.assign(kTable, nullptr);
        PyObject *&o = table_[static_cast<size_t>(index)];
        if (!o) {
            o = as_float ? PyFloat_FromDouble(static_cast<double>(v)) : PyLong_FromLongLong(v);
            if (!o) return nullptr;
        }
        Py_INCREF(o);
        return o;
    }
    static constexpr long long kFirstYear = 1677, kTable = 600;
    std::vector<PyObject *> table_;

public:
    ~FieldColumn() override {
        for (PyObject *o : table_) Py_XDECREF(o);
    }

private:
    std::shared_ptr<ParsedTimes> times_;
    int CivilTime::*field_;
    bool year_;
    // Made on first use: a column whose values all come from the tables never needs one.
    NumberBoxes &boxes() {
        if (!boxes_) boxes_.emplace();
        return *boxes_;
    }
    std::optional<NumberBoxes> boxes_;
};

// The nanosecond and second forms, boxed as numpy boxes the arrays derive()
// returns: asi8 and values.astype(int64) hold the nanoseconds (NaT as
// INT64_MIN); their float64 casts the nearest doubles; the float32 seconds are
// pandas' total_seconds (asi8 / 1e9 as doubles, NaN at NaT) cast to float32;
// the parsed values themselves cast to object give the nanoseconds, None at NaT.
class NanosecondColumn : public ColumnSource {
public:
    enum class Form { Integer, Double, Float32Seconds, Parsed };
    NanosecondColumn(std::shared_ptr<ParsedTimes> times, Form form) : times_(std::move(times)), form_(form) {}
    void fill(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride) override {
        for (py::ssize_t i = 0; i < count; ++i) {
            // The stored time, UTC's; the float32 seconds count the wall clock.
            const std::int64_t ns = form_ == Form::Float32Seconds ? times_->local(begin + i) : times_->at(begin + i);
            PyObject *o = nullptr;
            switch (form_) {
                case Form::Integer:
                case Form::Parsed:
                    if (form_ == Form::Parsed && ns == kNaT) {
                        Py_INCREF(Py_None);
                        o = Py_None;
                    } else {
                        o = boxed(ns, [&] { return boxes().integer(ns); });
                    }
                    break;
                case Form::Double: o = boxed(ns, [&] { return boxes().floating(static_cast<double>(ns)); }); break;
                case Form::Float32Seconds:
                    o = ns == kNaT ? PyFloat_FromDouble(std::nan(""))
                                   : boxed(ns, [&] {
                                         return boxes().floating(static_cast<double>(
                                             static_cast<float>(static_cast<double>(ns) / 1e9)));
                                     });
                    break;
            }
            move_into_empty(first + i * stride, o);
        }
    }

private:
    // Every form is a function of the time: a column of whole days boxes
    // each day once, in its dense slot.
    template <class Make>
    PyObject *boxed(std::int64_t ns, Make &&make) {
        const py::ssize_t slot = times_->zoned() && form_ != Form::Float32Seconds ? -1 : times_->day_slot(ns);
        if (slot < 0) return make();
        if (by_day_.empty()) by_day_.assign(static_cast<size_t>(times_->span()), nullptr);
        PyObject *&o = by_day_[static_cast<size_t>(slot)];
        if (!o && !(o = make())) return nullptr;
        Py_INCREF(o);
        return o;
    }
    std::shared_ptr<ParsedTimes> times_;
    Form form_;
    std::optional<NumberBoxes> boxes_;
    std::vector<PyObject *> by_day_;
    NumberBoxes &boxes() {
        if (!boxes_) boxes_.emplace();
        return *boxes_;
    }

public:
    ~NanosecondColumn() override {
        for (PyObject *o : by_day_) Py_XDECREF(o);
    }
};

}}  // namespace

std::unique_ptr<ColumnSource> part_column(Part part, std::shared_ptr<ParsedTimes> times) {
    using namespace QV_FILE_NS;
    using F = NanosecondColumn::Form;
    auto field = [&](int CivilTime::*f) { return std::make_unique<FieldColumn>(times, f, false); };
    switch (part) {
        case Part::Day: return field(&CivilTime::day);
        case Part::Hour: return field(&CivilTime::hour);
        case Part::DayOfWeek: return field(&CivilTime::day_of_week);
        case Part::DayOfYear: return field(&CivilTime::day_of_year);
        case Part::Week: return field(&CivilTime::iso_week);
        case Part::Month: return field(&CivilTime::month);
        case Part::Year: return std::make_unique<FieldColumn>(times, nullptr, true);
        case Part::Second: return field(&CivilTime::second);
        case Part::Minute: return field(&CivilTime::minute);
        case Part::FloatNanoseconds:
        case Part::FloatAsi8: return std::make_unique<NanosecondColumn>(times, F::Double);
        case Part::IntNanoseconds:
        case Part::Asi8: return std::make_unique<NanosecondColumn>(times, F::Integer);
        // the zone's Timestamps are pandas' own objects
        case Part::Parsed: return times->zoned() ? nullptr : std::make_unique<NanosecondColumn>(times, F::Parsed);
        case Part::FloatSeconds32: return std::make_unique<NanosecondColumn>(times, F::Float32Seconds);
        case Part::SecondsSinceEpoch: return nullptr;
    }
    return nullptr;
}

}  // namespace qv::dates
