// Whether a column parses as dates, and whether the parsed dates are ordered:
// read as the date features read it, so that the answers agree with them.
#include "area_calls.hpp"
#include "qv/date_parts.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

// The body's answer, or False when it raises an exception of the Exception
// family; BaseException-only kinds (interrupts, exits) go through.
template <class Body>
py::object false_on_failure(Body &&body) {
    try {
        return body();
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        return py::bool_(false);
    }
}

py::object parsed_property(const Call &c, const char *property) {
    return false_on_failure([&] { return py::object(qv::dates::read(c.g("pd"), c[0]).attr(property)); });
}

}}  // namespace

py::object numpy_is_column_monotonic_increasing(Call &c) { using namespace QV_FILE_NS; return parsed_property(c, "is_monotonic_increasing"); }

py::object numpy_is_column_monotonic_decreasing(Call &c) { using namespace QV_FILE_NS; return parsed_property(c, "is_monotonic_decreasing"); }

py::object numpy_is_column_datetime(Call &c) {
    using namespace QV_FILE_NS;
    return false_on_failure([&] {
        qv::dates::read(c.g("pd"), c[0]);
        return py::object(py::bool_(true));
    });
}

}  // namespace array_kit
