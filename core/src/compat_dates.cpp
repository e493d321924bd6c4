#include "qv/compat_dates.hpp"

#include <cmath>

#include "qv/function.hpp"

#include "qv/pyops.hpp"

namespace qv::compat {

py::object index_iso_week(py::handle datetime_index) {
    py::object week = datetime_index.attr("isocalendar")().attr("week");
    bool has_na = truthy(week.attr("isna")().attr("any")());
    // The frame isocalendar builds is indexed by the dates: keep the values only.
    return week.attr("to_numpy")(py::arg("dtype") = has_na ? "float64" : "int64",
                                 py::arg("na_value") = py::float_(NAN));
}

py::object naive_posix_epoch(py::handle datetime_class) {
    return py::reinterpret_borrow<py::object>(datetime_class)(1970, 1, 1);
}

}  // namespace qv::compat

namespace qv::compat {

Impl sklearn_is_fitted_when_set(const char *attribute) {
    return [attribute](Call &c) -> py::object { return py::bool_(py::hasattr(c.self(), attribute)); };
}

}  // namespace qv::compat
