/*
 * Adapts pandas and numpy calls whose behaviour differs between releases. It recognises text
 * dtypes, picks the group-means path by pandas release and takes columns by position. It also
 * returns a writeable array, replaces NaN and infinities with zero even in categorical columns,
 * and drops rows in place without the inplace warning.
 */
#include "qv/compat_pandas.hpp"

#include <pybind11/numpy.h>

#include <cmath>
#include <limits>

#include "qv/compat.hpp"
#include "qv/errors.hpp"
#include "qv/pyops.hpp"
#include "qv/silenced_warnings.hpp"

namespace qv::compat {

namespace { namespace QV_FILE_NS {
py::object pandas() { return qv::import_module("pandas"); }

// A fresh list each call, since the categorical path pops from one of them.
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
    // A pandas StringDtype counts as text only when its missing value is a float NaN.
    if (!is_instance(dtype, pd.attr("StringDtype"))) return false;
    py::object na_value = dtype.attr("na_value");
    return PyFloat_Check(na_value.ptr()) && std::isnan(PyFloat_AS_DOUBLE(na_value.ptr()));
}

bool group_means_by_reduceat() { return release_of("pandas") >= std::make_pair(3, 1); }

py::object take_columns_as_listed(py::handle frame, py::handle positions) {
    // Prefers the frame's _take_with_is_copy when it has one, else the public take, both along
    // columns.
    py::object marked = attr_or_empty(frame, "_take_with_is_copy");
    py::object take = marked ? marked : py::object(frame.attr("take"));
    return take(positions, py::arg("axis") = 1);
}

py::object writable(py::handle array) {
    py::object held = py::reinterpret_borrow<py::object>(array);
    // Non-arrays and writeable arrays come back as they are; only a read-only array is copied.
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
    // Drops NaN, the list's first entry, leaving the two infinities for categorical columns.
    infinite.attr("pop")(0);
    py::list pieces;
    py::object iloc = frame.attr("iloc");
    py::ssize_t j = 0;
    for (py::handle d : dtypes) {
        py::list at;
        at.append(py::int_(j++));
        // Each column is taken as a one-column frame through iloc with a one-element list. The
        // pieces are then joined back along columns in their original order.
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
