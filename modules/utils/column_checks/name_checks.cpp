// Date-format and name-based tests.
#include "checks.hpp"
#include "qv/compat.hpp"
#include "qv/compat_pandas_dates.hpp"
#include "qv/date_parts.hpp"
#include "qv/arrays.hpp"

namespace column_checks {
namespace { namespace QV_FILE_NS {

py::str dtype_text(py::handle column) { return qv::str(qv::in_native_order(column.attr("dtype"))); }

bool dtype_text_is(py::handle column, const char *text) { return qv::to_std(dtype_text(column)) == text; }

// The name before any "(" qualifier, as in "pickup_longitude (deg)".
py::object name_part(py::handle name) { return name.attr("split")(py::str("("))[py::int_(0)]; }

// A fresh range function per call, applied to sample values the interpreter's
// way: `x <= high and x >= low`.
py::object range_function(Call &c, const char *outer, const char *name, long low, long high) {
    qv::FunctionSpec spec;
    spec.name = name;
    spec.qualname = std::string(outer) + ".<locals>." + name;
    spec.module = qv::to_std(c.globals()["__name__"]);
    spec.params = {"x"};
    spec.globals = c.globals();
    spec.impl = [low, high](Call &inner) {
        py::object below = qv::rich_compare(inner[0], py::int_(high), Py_LE);
        if (!qv::truthy(below)) return below;
        return qv::rich_compare(inner[0], py::int_(low), Py_GE);
    };
    return qv::make_function(std::move(spec));
}

// Whether every sampled value lies in [low, high]. A plain Series of machine
// floats is checked in one native pass (each element would reach the range
// function as a Python float, so the verdict is the same); anything else goes
// through Series.apply.
bool sample_within(Call &c, py::handle column, const char *outer, const char *fname, long low, long high) {
    py::object sample = column.attr("sample")(1000, py::arg("replace") = true);
    // The libraries themselves, not the module's np / pd: the range test reads
    // neither name, so rebinding them must not change its verdict.
    py::object dtype = sample.attr("dtype");
    if (py::type::of(sample).is(qv::import_module("pandas").attr("Series")) &&
        qv::is_native_dtype(dtype)) {
        std::string kind = qv::to_std(dtype.attr("kind"));
        int itemsize = dtype.attr("itemsize").cast<int>();
        if (kind == "f" && (itemsize == 4 || itemsize == 8)) {
            auto values = py::reinterpret_borrow<py::array>(sample.attr("to_numpy")());
            const char *data = static_cast<const char *>(values.data());
            py::ssize_t n = values.size(), stride = values.ndim() == 1 ? values.strides(0) : itemsize;
            double lo = static_cast<double>(low), hi = static_cast<double>(high);
            return itemsize == 8 ? all_within<double>(data, n, stride, lo, hi) : all_within<float>(data, n, stride, lo, hi);
        }
    }
    py::object fun = range_function(c, outer, fname, low, high);
    return qv::truthy(sample.attr("apply")(fun).attr("all")());
}

py::object coordinate_test(Call &c, const char *outer, const char *full_word, const char *short_word,
                           const char *fname, long bound) {
    py::handle column = c.arg("column"), given_name = c.arg("name");
    py::object name = given_name.is_none() ? py::object(qv::str(column.attr("name")))
                                           : py::reinterpret_borrow<py::object>(given_name);
    py::object first = column[py::int_(0)];
    bool is_float = qv::is_instance(first, qv::builtin("float")) ||
                    qv::contains(c.g("FrameKit").attr("FloatDataTypes")(), dtype_text(column));
    if (!is_float) return py::bool_(false);
    py::object part = name_part(name);
    if (!qv::contains(part, py::str(full_word)) && !qv::contains(part, py::str(short_word))) return py::bool_(false);
    return py::bool_(sample_within(c, column, outer, fname, -bound, bound));
}

}}  // namespace

py::object is_string_in_datetime_format(Call &c) {
    using namespace QV_FILE_NS;
    py::handle column = c.arg("column");
    std::string dtype = qv::compat::date_dtype_text(qv::to_std(dtype_text(column)));
    if (dtype != "object" && dtype != "datetime64[ns]") return py::bool_(false);
    try {
        qv::dates::read(c.g("pd"), column);
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        return py::bool_(false);
    }
    return py::bool_(true);
}

py::object is_epoch(Call &c) {
    using namespace QV_FILE_NS;
    py::handle column = c.arg("column");
    if (!dtype_text_is(column, "int64")) return py::bool_(false);
    py::str name = qv::str(column.attr("name"));
    if (qv::truthy(name.attr("endswith")(py::str("__dt")))) return py::bool_(true);
    py::object lowered = name.attr("lower")();
    for (const char *word : {"date", "time", "epoch"})
        if (qv::contains(lowered, py::str(word))) return py::bool_(true);
    return py::bool_(false);
}

py::object is_longitude(Call &c) {
    using namespace QV_FILE_NS;
    return coordinate_test(c, "is_longitude", "longitude", "long", "lon_range_fun", 180);
}

py::object is_latitude(Call &c) { using namespace QV_FILE_NS; return coordinate_test(c, "is_latitude", "latitude", "lat", "lat_range_fun", 90); }

py::object is_distance(Call &c) {
    using namespace QV_FILE_NS;
    py::handle column = c.arg("column");
    if (!qv::contains(c.g("FrameKit").attr("NumericDataTypes")(), dtype_text(column))) return py::bool_(false);
    py::object part = name_part(qv::str(column.attr("name")));
    return py::bool_(qv::contains(part, py::str("distance")));
}

}  // namespace column_checks
