#include "qv/date_parts.hpp"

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

}}  // namespace

std::optional<std::vector<std::int64_t>> parse_iso_entries(const std::vector<IsoEntry> &entries) {
    using namespace QV_FILE_NS;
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

namespace { namespace QV_FILE_NS {

// The native parse equals pd.to_datetime(column) (an ndarray, or a Series of
// the same values, which pandas reads the same way) when: pandas is the real
// module; the column is a one-dimensional object array; every entry is None,
// a float NaN, an empty text (pandas' missing values) or an ASCII text of the
// one strict form the first text sets, with a valid date in whole years of
// the nanosecond range. pandas then guesses the ISO format of that first text
// ("%Y-%m-%d", "%Y-%m-%d %H:%M:%S" or "%Y-%m-%dT%H:%M:%S"), reads every text
// of the same form to the same wall-clock time without a time zone, missing
// entries to NaT, and returns a datetime64[ns] DatetimeIndex without name or
// frequency. Anything else (other separators, fractions, offsets, numbers,
// datetime objects) goes to pandas before any effect.
std::optional<std::vector<std::int64_t>> strict_iso_nanoseconds(py::handle pd, py::handle column) {
    if (pd.ptr() != qv::import_module("pandas").ptr()) return std::nullopt;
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
    return parse_iso_entries(entries);
}

std::optional<py::object> parse_natively(const Libraries &libs, py::handle column) {
    auto nanos = strict_iso_nanoseconds(libs.pd, column);
    if (!nanos) return std::nullopt;
    py::object np = qv::import_module("numpy");
    py::array values = np.attr("empty")(nanos->size(), py::arg("dtype") = "datetime64[ns]");
    std::memcpy(values.mutable_data(), nanos->data(), nanos->size() * sizeof(std::int64_t));
    return libs.pd.attr("DatetimeIndex")(values);
}

py::object total_seconds_through_dt(const Libraries &libs, py::handle differences) {
    return libs.pd.attr("Series")(differences).attr("dt").attr("total_seconds")();
}

}}  // namespace

bool parses_as_strict_iso(py::handle pd, py::handle column) { using namespace QV_FILE_NS; return strict_iso_nanoseconds(pd, column).has_value(); }

namespace { namespace QV_FILE_NS {

// One instant per entry, without a time zone.
py::object naive_utc(py::handle pd, py::handle column) {
    py::object utc = compat::to_datetime_quietly(pd, column, true);
    py::object holder = is_instance(utc, pd.attr("Series")) ? py::object(utc.attr("dt")) : utc;
    return holder.attr("tz_localize")(py::none());
}

}}  // namespace

py::object read(py::handle pd, py::handle column) {
    using namespace QV_FILE_NS;
    py::object parsed;
    try {
        parsed = compat::to_datetime_quietly(pd, column, false);
    } catch (py::error_already_set &e) {
        if (!compat::asks_for_utc(e)) throw;
        try {
            parsed = naive_utc(pd, column);
        } catch (py::error_already_set &) {
            throw e;  // pandas' first answer is the one the caller sees
        }
    }
    if (compat::holds_mixed_offsets(parsed)) parsed = naive_utc(pd, column);
    return compat::in_nanoseconds(parsed);
}

py::object parse(const Libraries &libs, py::handle column) {
    using namespace QV_FILE_NS;
    if (auto native = parse_natively(libs, column)) return *native;
    return read(libs.pd, column);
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
    explicit ParsedTimes(py::array nanos) : nanos_(std::move(nanos)), view_(nanos_) {
        using namespace QV_FILE_NS;
        for (py::ssize_t i = 0; i < view_.size() && !has_nat_; ++i) has_nat_ = view_.val1<std::int64_t>(i) == kNaT;
    }
    std::int64_t at(py::ssize_t i) const { return view_.val1<std::int64_t>(i); }
    bool has_nat() const { return has_nat_; }
    // Fields of rows [begin, begin + count), computed once for every part that asks.
    const CivilTime *civil(py::ssize_t begin, py::ssize_t count) {
        using namespace QV_FILE_NS;
        if (begin != block_begin_ || count != block_count_) {
            block_.resize(static_cast<size_t>(count));
            for (py::ssize_t i = 0; i < count; ++i) {
                const std::int64_t ns = at(begin + i);
                if (ns == kNaT) continue;
                CivilTime &t = block_[static_cast<size_t>(i)];
                const std::int64_t days = floor_div(ns, kNanosPerDay);
                // Dates repeat: the day's fields come from a small table.
                DayEntry &e = days_[static_cast<size_t>(days) & (kDayTable - 1)];
                if (!e.filled || e.days != days) {
                    fill_date(days, e.fields);
                    e.days = days;
                    e.filled = true;
                }
                t = e.fields;
                fill_time(ns, days, t);
            }
            block_begin_ = begin;
            block_count_ = count;
        }
        return block_.data();
    }

private:
    py::array nanos_;
    ArrayView view_;
    bool has_nat_ = false;
    std::vector<CivilTime> block_;
    py::ssize_t block_begin_ = -1, block_count_ = -1;
    struct DayEntry {
        std::int64_t days = 0;
        bool filled = false;
        CivilTime fields{};
    };
    static constexpr size_t kDayTable = 4096;
    std::vector<DayEntry> days_ = std::vector<DayEntry>(kDayTable);
};

std::shared_ptr<ParsedTimes> naive_nanoseconds(const Libraries &libs, py::handle parsed) {
    if (libs.np.ptr() != qv::import_module("numpy").ptr()) return nullptr;
    if (libs.pd.ptr() != qv::import_module("pandas").ptr()) return nullptr;
    if (libs.datetime.ptr() != qv::import_module("datetime").attr("datetime").ptr()) return nullptr;
    if (Py_TYPE(parsed.ptr()) != reinterpret_cast<PyTypeObject *>(libs.pd.attr("DatetimeIndex").ptr())) return nullptr;
    if (!py::str(parsed.attr("dtype")).equal(py::str("datetime64[ns]"))) return nullptr;
    py::array nanos = parsed.attr("asi8");
    if (nanos.ndim() != 1 || nanos.dtype().kind() != 'i' || nanos.itemsize() != 8) return nullptr;
    return std::make_shared<ParsedTimes>(nanos);
}

namespace { namespace QV_FILE_NS {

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
            store_new_object(first + i * stride, o);
        }
    }

private:
    // Field values are small (years 1678 to 2262 once shifted): one object per value.
    PyObject *boxed(long long v, bool as_float) {
        const long long index = year_ ? v - kFirstYear : v;
        if (index < 0 || index >= kTable) return as_float ? boxes_.floating(static_cast<double>(v)) : boxes_.integer(v);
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
    NumberBoxes boxes_;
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
            const std::int64_t ns = times_->at(begin + i);
            PyObject *o = nullptr;
            switch (form_) {
                case Form::Integer: o = boxes_.integer(ns); break;
                case Form::Double: o = boxes_.floating(static_cast<double>(ns)); break;
                case Form::Float32Seconds:
                    o = ns == kNaT ? PyFloat_FromDouble(std::nan(""))
                                   : boxes_.floating(static_cast<double>(
                                         static_cast<float>(static_cast<double>(ns) / 1e9)));
                    break;
                case Form::Parsed:
                    if (ns == kNaT) {
                        Py_INCREF(Py_None);
                        o = Py_None;
                    } else {
                        o = boxes_.integer(ns);
                    }
                    break;
            }
            store_new_object(first + i * stride, o);
        }
    }

private:
    std::shared_ptr<ParsedTimes> times_;
    Form form_;
    NumberBoxes boxes_;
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
        case Part::Parsed: return std::make_unique<NanosecondColumn>(times, F::Parsed);
        case Part::FloatSeconds32: return std::make_unique<NanosecondColumn>(times, F::Float32Seconds);
        case Part::SecondsSinceEpoch: return nullptr;
    }
    return nullptr;
}

}  // namespace qv::dates
