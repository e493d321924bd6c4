// Rows of a target vector holding reference values or missing markers, and
// the row splits built on them. Pandas objects are taken by position.
#include "reserve_split.hpp"

namespace reserve_split {
namespace { namespace QV_FILE_NS {

// Gives the positions 0..n-1 of y's first axis as a Python list, for example [0, 1, 2, 3] for four
// rows. It has to be a list because filter_list accepts only lists for full_list.
py::object all_positions(py::handle y) {
    py::object rows = y.attr("shape")[py::int_(0)];
    return qv::builtin("list")(qv::builtin("range")(rows));
}

// Tests against the Series and DataFrame classes held in the module global pd. A true result makes
// the row helpers below use positional iloc instead of label lookup.
bool is_pandas(Call &c, py::handle obj) {
    py::object pd = c.g("pd");
    return qv::is_instance(obj, pd.attr("Series")) || qv::is_instance(obj, pd.attr("DataFrame"));
}

// The rows at `positions` of y: by position for pandas, as numpy subscripts otherwise.
py::object target_rows(Call &c, py::handle y, py::handle positions) {
    if (is_pandas(c, y)) return y.attr("iloc")[positions];
    return y[positions];
}

// The rows at `positions` of X, every column.
py::object matrix_rows(Call &c, py::handle X, py::handle positions) {
    // The tuple (positions, slice(None)) is the same key as X[positions, :]. It takes the listed
    // rows with every column.
    py::tuple rows_and_columns = py::make_tuple(positions, py::slice(py::none(), py::none(), py::none()));
    if (is_pandas(c, X)) return X.attr("iloc")[rows_and_columns];
    return X[rows_and_columns];
}

// Numpy's membership test never matches inside a set; its elements are.
py::object membership_values(py::handle ref_values) {
    if (PyAnySet_Check(ref_values.ptr())) return qv::builtin("list")(ref_values);
    return py::reinterpret_borrow<py::object>(ref_values);
}

// np.where(mask)[0] holds the indices of the true entries, converted to Python ints. For example,
// mask [False, True, True] gives [1, 2].
py::object positions_of(Call &c, py::handle mask) {
    return c.g("np").attr("where")(mask)[py::int_(0)].attr("tolist")();
}

}}  // namespace

// output_type must be a str. "int" gives a 0/1 list, "bool" gives the mask, and any other text
// gives the matching positions. y must be a DataFrame, ndarray or Series, or a ValueError names
// its type.
py::object ref_values_indicator(Call &c) {
    using namespace QV_FILE_NS;
    py::handle y = c.arg("y"), ref_values = c.arg("ref_values"), output_type = c.arg("output_type");
    check_argument_type(output_type, "output_type", &PyUnicode_Type);
    py::object pd = c.g("pd"), np = c.g("np");
    if (!qv::is_instance(y, pd.attr("DataFrame")) && !qv::is_instance(y, np.attr("ndarray")) &&
        !qv::is_instance(y, pd.attr("Series")))
        qv::raise(PyExc_ValueError, "y is not of type: pd.DataFrame or np.array. y type: " +
                                        qv::to_std(qv::str(reinterpret_cast<PyObject *>(Py_TYPE(y.ptr())))));
    // A None or empty ref_values returns [] whatever output_type asks for, even "int" or "bool".
    if (ref_values.is_none() || py::len(qv::builtin("list")(ref_values)) == 0) return py::list();
    // With output_non_reference_indicator_flag set, the mask is inverted and marks the rows whose
    // values are not among ref_values.
    py::object mask = np.attr("isin")(y, membership_values(ref_values),
                                      py::arg("invert") = c.arg("output_non_reference_indicator_flag"));
    py::object result;
    if (qv::eq(output_type, py::str("int"))) {
        // For example, y [5, 7, 5] with ref_values {5} gives zeros [0, 0, 0], then ones at the
        // masked rows: [1, 0, 1].
        result = np.attr("zeros")(y.attr("shape")[py::int_(0)], py::arg("dtype") = qv::builtin("int"));
        result[mask] = py::int_(1);
    } else if (qv::eq(output_type, py::str("bool"))) {
        result = mask;
    } else {
        result = np.attr("where")(mask)[py::int_(0)];
    }
    // Every branch ends as a plain Python list, so the bool case returns a list of bools rather
    // than an array.
    return result.attr("tolist")();
}

// A None or falsy ref_values returns X, or y when X is None, on its own and not as a tuple. Every
// other path returns a tuple.
py::object numpy_split_on_target_values(Call &c) {
    using namespace QV_FILE_NS;
    py::handle y = c.arg("y"), X = c.arg("X"), ref_values = c.arg("ref_values");
    const bool with_X = !X.is_none();
    if (ref_values.is_none() || !qv::truthy(ref_values)) return py::reinterpret_borrow<py::object>(with_X ? X : y);

    // The call goes through the module global and not the C++ function directly. The "list" output
    // type falls to the positions branch of ref_values_indicator.
    py::object ref_positions = c.g("ref_values_indicator")(py::arg("y") = y, py::arg("ref_values") = ref_values,
                                                           py::arg("output_type") = "list");
    py::object other_positions, y_ref = py::none(), y_other = py::reinterpret_borrow<py::object>(y),
                                X_ref = py::none(), X_other = py::reinterpret_borrow<py::object>(X);
    // When no row matches, y_ref and X_ref stay None and the "other" side is the whole unchanged
    // input.
    if (qv::truthy(ref_positions)) {
        // filter_list keeps the order of full_list. For example, 5 rows with ref positions [1, 3]
        // give other positions [0, 2, 4].
        other_positions = c.g("filter_list")(py::arg("full_list") = all_positions(y),
                                             py::arg("exclude_list") = ref_positions);
        y_other = target_rows(c, y, other_positions);
        y_ref = target_rows(c, y, ref_positions);
        if (with_X) {
            // Rows of a DataFrame X come back as numpy arrays through .values. Any other X keeps
            // its own row type through matrix_rows.
            if (qv::is_instance(X, c.g("pd").attr("DataFrame"))) {
                X_other = X.attr("iloc")[other_positions].attr("values");
                X_ref = X.attr("iloc")[ref_positions].attr("values");
            } else {
                X_other = matrix_rows(c, X, other_positions);
                X_ref = matrix_rows(c, X, ref_positions);
            }
        }
    } else {
        other_positions = all_positions(y);
    }
    // Results are returned in a fixed order: X_ref, y_ref, X_other, y_other when X is given, or
    // y_ref, y_other when it is not. With return_indices, both position lists are appended, ref
    // before other.
    const bool indices = qv::truthy(c.arg("return_indices"));
    if (with_X && indices) return py::make_tuple(X_ref, y_ref, X_other, y_other, ref_positions, other_positions);
    if (with_X) return py::make_tuple(X_ref, y_ref, X_other, y_other);
    if (indices) return py::make_tuple(y_ref, y_other, ref_positions, other_positions);
    return py::make_tuple(y_ref, y_other);
}

// Both arguments must be lists. Excluded items go into a set, so they must be hashable. Repeats
// within full_list are kept. For example, [0, 1, 2, 1] minus [1] gives [0, 2].
py::object filter_list(Call &c) {
    py::handle full_list = c.arg("full_list"), exclude_list = c.arg("exclude_list");
    check_argument_type(full_list, "full_list", &PyList_Type);
    check_argument_type(exclude_list, "exclude_list", &PyList_Type);
    py::object excluded = py::reinterpret_steal<py::object>(PySet_New(exclude_list.ptr()));
    if (!excluded) qv::throw_current();
    py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(full_list.ptr()));
    if (!it) qv::throw_current();
    py::list kept;
    // PyIter_Next returns null both at the end and on error. The PyErr_Occurred check after the
    // loop tells the two apart.
    while (PyObject *item = PyIter_Next(it.ptr())) {
        py::object element = py::reinterpret_steal<py::object>(item);
        if (!qv::contains(excluded, element)) kept.append(element);
    }
    if (PyErr_Occurred()) qv::throw_current();
    return kept;
}

py::object missing_values_indicator(Call &c) {
    using namespace QV_FILE_NS;
    py::handle y = c.arg("y"), markers = c.arg("missing_values_reference_list"), output_type = c.arg("output_type");
    // A None marker list falls back to the module global global_missing_values_reference_list.
    py::object marker_list = markers.is_none() ? c.g("global_missing_values_reference_list")
                                               : py::reinterpret_borrow<py::object>(markers);
    // A series goes in as its values too: the marker scan reads rows by
    // subscript, which pandas would take as labels.
    py::object values = is_pandas(c, y) ? y.attr("values") : py::reinterpret_borrow<py::object>(y);
    // Only the first element of the helper's result, the per-row mask, is used. Passing false for
    // stop_at_one_missing_value_flag asks for the whole mask rather than an early stop.
    py::object mask = c.g("numpy_compute_missing_indicator")(values, marker_list,
                                                            py::arg("stop_at_one_missing_value_flag") = false)[py::int_(0)];
    py::object np = c.g("np");
    // The flag flips the mask so that it marks the rows that are present rather than missing.
    if (qv::truthy(c.arg("output_non_missing_indicator_flag"))) mask = np.attr("logical_not")(mask);
    // Unlike ref_values_indicator, "bool" and "int" return numpy arrays here (int64 for "int").
    // Only the positions case becomes a list.
    if (qv::eq(output_type, py::str("bool"))) return mask;
    if (qv::eq(output_type, py::str("int"))) return mask.attr("astype")(np.attr("int64"));
    return positions_of(c, mask);
}

// Returns (y_kept, kept_positions, y_missing, missing) without X, or (X_kept, y_kept,
// kept_positions, X_missing, y_missing, missing) with X.
py::object numpy_remove_missing_target_rows(Call &c) {
    using namespace QV_FILE_NS;
    py::handle y = c.arg("y"), X = c.arg("X");
    py::object missing = c.g("missing_values_indicator")(
        py::arg("y") = y, py::arg("missing_values_reference_list") = c.arg("missing_values_reference_list"),
        py::arg("output_non_missing_indicator_flag") = false, py::arg("output_type") = "list");
    py::object kept_positions, y_kept = py::reinterpret_borrow<py::object>(y), y_missing = py::none(),
                               X_kept = py::reinterpret_borrow<py::object>(X), X_missing = py::none();
    // When nothing is missing, the kept parts are the inputs as given, the missing parts stay
    // None, and missing is an empty list.
    if (qv::truthy(missing)) {
        kept_positions = c.g("filter_list")(all_positions(y), missing);
        y_kept = target_rows(c, y, kept_positions);
        y_missing = target_rows(c, y, missing);
        if (!X.is_none()) {
            X_kept = matrix_rows(c, X, kept_positions);
            X_missing = matrix_rows(c, X, missing);
        }
    } else {
        kept_positions = all_positions(y);
    }
    if (X.is_none()) return py::make_tuple(y_kept, kept_positions, y_missing, missing);
    return py::make_tuple(X_kept, y_kept, kept_positions, X_missing, y_missing, missing);
}

}  // namespace reserve_split
