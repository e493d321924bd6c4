#include "qv/compat_pandas.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>

#include "qv/compat_pandas1.hpp"
#include "qv/errors.hpp"
#include "qv/pyops.hpp"
#include "qv/silenced_warnings.hpp"

namespace qv::compat {

namespace { namespace QV_FILE_NS {
py::object pandas() { return qv::import_module("pandas"); }
py::object numpy() { return qv::import_module("numpy"); }

// The unit of a datetime64 dtype, numpy's or pandas' time-zone one; empty
// for any other dtype.
std::string datetime_unit(py::handle dtype) {
    if (py::isinstance<py::dtype>(dtype)) {
        if (py::reinterpret_borrow<py::dtype>(dtype).kind() != 'M') return {};
        return to_std(numpy().attr("datetime_data")(dtype)[py::int_(0)]);
    }
    if (!is_instance(dtype, pandas().attr("DatetimeTZDtype"))) return {};
    return to_std(dtype.attr("unit"));
}

py::list non_finite() {
    py::list values;
    values.append(py::float_(std::numeric_limits<double>::quiet_NaN()));
    values.append(py::float_(std::numeric_limits<double>::infinity()));
    values.append(py::float_(-std::numeric_limits<double>::infinity()));
    return values;
}
}}  // namespace

bool is_text_dtype(py::handle dtype) {
    using namespace QV_FILE_NS;
    if (PyUnicode_Check(dtype.ptr()) || dtype.is_none()) return false;  // a dtype's name, not a dtype
    if (py::isinstance<py::dtype>(dtype)) return py::reinterpret_borrow<py::dtype>(dtype).kind() == 'O';
    py::object pd = pandas();
    if (!is_instance(dtype, pd.attr("StringDtype"))) return false;
    py::object na_value = dtype.attr("na_value");
    return PyFloat_Check(na_value.ptr()) && std::isnan(PyFloat_AS_DOUBLE(na_value.ptr()));
}

py::object as_nanoseconds(py::handle stamps) {
    using namespace QV_FILE_NS;
    py::object held = py::reinterpret_borrow<py::object>(stamps);
    py::object pd = pandas();
    if (is_instance(stamps, pd.attr("Timestamp")))
        return to_std(stamps.attr("unit")) == "ns" ? held : stamps.attr("as_unit")("ns");
    bool series = is_instance(stamps, pd.attr("Series"));
    if (!series && !is_instance(stamps, pd.attr("Index"))) return held;
    std::string unit = datetime_unit(stamps.attr("dtype"));
    if (unit.empty() || unit == "ns") return held;
    return series ? stamps.attr("dt").attr("as_unit")("ns") : stamps.attr("as_unit")("ns");
}

py::object to_datetime_ns(py::handle pd, py::handle arg) { return as_nanoseconds(to_datetime(pd, arg)); }

bool group_means_by_reduceat() {
    using namespace QV_FILE_NS;
    static const bool by_reduceat = [] {
        // The leading digits of the first two dotted fields: "3.1.0rc0" is 3.1.
        py::list fields = pandas().attr("__version__").attr("split")(".");
        int release[2] = {0, 0};
        for (int k = 0; k < 2 && k < static_cast<int>(fields.size()); ++k)
            for (char ch : to_std(fields[static_cast<size_t>(k)])) {
                if (ch < '0' || ch > '9') break;
                release[k] = release[k] * 10 + (ch - '0');
            }
        return release[0] > 3 || (release[0] == 3 && release[1] >= 1);
    }();
    return by_reduceat;
}

py::object take_columns_as_listed(py::handle frame, py::handle positions) {
    py::object marked = attr_or_empty(frame, "_take_with_is_copy");
    py::object take = marked ? marked : py::object(frame.attr("take"));
    return take(positions, py::arg("axis") = 1);
}

py::object writable(py::handle array) {
    py::object held = py::reinterpret_borrow<py::object>(array);
    if (!py::isinstance<py::array>(array)) return held;
    if (py::reinterpret_borrow<py::array>(array).writeable()) return held;
    return array.attr("copy")();
}

py::object replace_non_finite_with_zero(py::handle frame) {
    using namespace QV_FILE_NS;
    py::object pd = pandas();
    py::object categorical = pd.attr("CategoricalDtype");
    py::object dtypes = frame.attr("dtypes").attr("to_numpy")();
    bool any_categorical = false;
    for (py::handle d : dtypes) any_categorical = any_categorical || is_instance(d, categorical);
    if (!any_categorical) return frame.attr("replace")(non_finite(), 0);
    // Column by column, a categorical one without NaN among the values to
    // replace: pandas 2 never wrote into its missing entries.
    py::list infinite = non_finite();
    infinite.attr("pop")(0);
    py::list pieces;
    py::object iloc = frame.attr("iloc");
    py::ssize_t j = 0;
    for (py::handle d : dtypes) {
        py::list at;
        at.append(py::int_(j++));
        py::object piece = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), at)];
        pieces.append(piece.attr("replace")(is_instance(d, categorical) ? infinite : non_finite(), 0));
    }
    return pd.attr("concat")(pieces, py::arg("axis") = 1);
}

void drop_rows_in_place(py::handle frame, py::handle labels) {
    with_warnings_silenced({{"The inplace keyword in DataFrame.drop", PyExc_Warning}}, [&] {
        return frame.attr("drop")(labels, py::arg("inplace") = true, py::arg("axis") = 0);
    });
}

}  // namespace qv::compat
