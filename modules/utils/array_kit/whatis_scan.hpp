// The per-value scan of numpy_whatis: gives every unique value of a column
// its value-type word and keeps the running word, flags and counts.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "area_calls.hpp"

namespace array_kit::whatis {

// Value-type words, in the insertion order of the count dictionaries.
enum Word : int {
    kMissing,
    kCharStr,
    kDateStr,
    kDateDatetime,
    kIntStr,
    kFloatStr,
    kFloatNum,
    kFloatIntNum,
    kIntNum,
    kBoolean,
    kUnknown,
    kWordCount
};
extern const char *const kWordText[kWordCount];

// What the type tests of the scan answer for one value.
struct TypeTests {
    bool text = false;      // isinstance(v, six.string_types)
    bool is_float = false;  // isinstance(v, float)
    bool is_int = false;    // type(v) is int, np.integer, numbers.Integral
    bool is_bool = false;   // "bool" in str(type(v)), np.bool_
    bool is_date = false;   // "date"/"time" in str(type(v)).lower(), datetime.date, pd.Timestamp
};

// Answers the type tests through the interpreter with the classes the module
// globals name now; answers are kept per type only where they cannot differ
// between instances of that type.
class TypeOracle {
public:
    explicit TypeOracle(const Call &c) : c_(c) {}
    TypeTests tests(PyObject *value);

private:
    void load();
    TypeTests compute(PyObject *value);

    const Call &c_;
    bool loaded_ = false;
    py::object string_types_, float_, int_, np_integer_, integral_, np_bool_, date_, timestamp_;
    std::vector<std::pair<PyTypeObject *, TypeTests>> cache_;
};

// Everything the scan produces.
struct ScanResult {
    int dtype_str = kUnknown;  // running word
    bool found_int_str = false;
    bool found_float_str = false;
    std::int64_t counts[kWordCount] = {};
    py::object weighted[kWordCount];  // row counts, as Python adds them up
    py::list start_missing_strings;
    py::list weird_new_missing;
};

// Scans the unique values XX (with their row counts) in order. `markers` is
// the marker collection in use: a discovered marker is appended to it when it
// is a list. `missing_rows` is the starting count of "missing".
ScanResult scan(const Call &c, py::handle XX, py::handle counts, py::handle markers, py::handle missing_rows,
                int start_word);

}  // namespace array_kit::whatis
