/*
 * Reproduces results of older pandas calls: bool() of a one-element frame or series, and a numpy
 * min that takes frames column-wise. It also covers to_datetime without the format-inference
 * warning and the ISO week of a datetime series as int64 or float64.
 */
#include "qv/compat_pandas1_results.hpp"

#include "qv/errors.hpp"
#include "qv/pyops.hpp"
#include "qv/silenced_warnings.hpp"

namespace qv::compat {

namespace { namespace QV_FILE_NS {
py::object pandas() { return qv::import_module("pandas"); }
}}  // namespace

bool pandas_bool(py::handle obj) {
    using namespace QV_FILE_NS;
    py::object pd = pandas();
    bool is_frame = is_instance(obj, pd.attr("DataFrame"));
    // Objects that are neither DataFrame nor Series are asked for their own bool().
    if (!is_frame && !is_instance(obj, pd.attr("Series"))) return truthy(obj.attr("bool")());
    py::object v = obj.attr("squeeze")();
    py::object np = qv::import_module("numpy");
    if (PyBool_Check(v.ptr()) || is_instance(v, np.attr("bool_"))) return truthy(v);
    // A single non-boolean value raises ValueError, naming the frame or series kind.
    if (truthy(pd.attr("api").attr("types").attr("is_scalar")(v))) {
        std::string kind = is_frame ? "DataFrame" : "Series";
        raise(PyExc_ValueError, "bool cannot act on a non-boolean single element " + kind);
    }
    truthy(obj);  // raises pandas' ambiguous truth value error
    return true;
}

py::object np_min(py::handle np, py::handle obj) {
    using namespace QV_FILE_NS;
    // Only the real numpy module gets the column-wise frame minimum; any other np is called as
    // given.
    bool real_numpy = np.ptr() == qv::import_module("numpy").ptr();
    if (real_numpy && is_instance(obj, pandas().attr("DataFrame"))) return obj.attr("min")(py::arg("axis") = 0);
    return np.attr("min")(obj);
}

py::object to_datetime(py::handle pd, py::handle arg) {
    return with_warnings_silenced({{"Could not infer format", PyExc_UserWarning}},
                                  [&] { return py::object(pd.attr("to_datetime")(arg)); });
}

py::object dt_iso_week(py::handle datetime_series) {
    py::object week = datetime_series.attr("dt").attr("isocalendar")().attr("week");
    bool has_na = truthy(week.attr("isna")().attr("any")());
    // float64 when any week is missing, since int64 cannot hold NaN.
    return week.attr("astype")(has_na ? "float64" : "int64");
}

}  // namespace qv::compat
