/*
 * Builds FrameKit's lists of dtype names and maps a category name to one of them, plus a helper
 * that makes a proposed column name unique by appending random digits.
 */
#include "qv/frame_kit_parts.hpp"

#include <initializer_list>

#include "qv/pyops.hpp"

namespace qv {
namespace { namespace QV_FILE_NS {

// Each C string becomes a new Python str, in the order given.
py::list names_list(std::initializer_list<const char *> names) {
    py::list out;
    for (const char *n : names) out.append(py::str(n));
    return out;
}

}}  // namespace

py::object numeric_data_types(Call &) {
    using namespace QV_FILE_NS;
    return names_list({"intc", "intp", "int_", "uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32",
                       "int64", "short", "long", "longlong", "float16", "float32", "float64"});
}

py::object int_data_types(Call &) {
    using namespace QV_FILE_NS;
    return names_list({"intc", "intp", "int_", "uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32",
                       "int64", "short", "long", "longlong"});
}

py::object float_data_types(Call &) { using namespace QV_FILE_NS; return names_list({"float16", "float32", "float64"}); }

// The lists come from calling FrameKit's methods looked up in the call's globals, so whatever
// FrameKit is bound to there supplies the answer. "int" and "integer" both give the integer list.
py::object get_basic_types(Call &c) {
    py::handle cat = c.arg("cat");
    if (eq(cat, py::str("numeric"))) return c.g("FrameKit").attr("NumericDataTypes")();
    if (eq(cat, py::str("float"))) return c.g("FrameKit").attr("FloatDataTypes")();
    if (eq(cat, py::str("int")) || eq(cat, py::str("integer"))) return c.g("FrameKit").attr("IntDataTypes")();
    // Any other category, for example "bool", yields a one-item list holding the category itself:
    // ["bool"].
    py::list out;
    out.append(cat);
    return std::move(out);
}

py::object get_unique_column_name(Call &c) {
    py::object name = py::reinterpret_borrow<py::object>(c.arg("proposed_name"));
    py::handle existing = c.arg("existing_name_list");
    // Each pass appends "-" and one digit from 0 to 9, so a taken "a" may become "a-3", and if
    // "a-3" is also taken, "a-3-7". The name only grows, and the loop ends once contains reports
    // it absent.
    while (contains(existing, name)) {
        // The hyphen is joined before the digit is drawn: a name that cannot
        // be joined fails without advancing the process-wide generator.
        py::object hyphenated = name + py::str("-");
        name = hyphenated + str(c.g("random").attr("randint")(0, 9));
    }
    return name;
}

}  // namespace qv
