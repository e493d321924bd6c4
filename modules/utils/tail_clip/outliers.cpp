// remove_outliers: blanks (NaN) or drops, in place, the values outside the
// fences of the listed numeric columns.
#include "qv/arg_checks.hpp"
#include "qv/compat_holdout.hpp"
#include "qv/compat_pandas.hpp"
#include "tail_clip.hpp"

namespace tail_clip {
namespace { namespace QV_FILE_NS {

// Only these six dtypes are examined. Columns of other dtypes, such as int8, unsigned or bool, are
// skipped.
py::list numeric_dtype_names() {
    py::list names;
    for (const char *n : {"int16", "int32", "int64", "float16", "float32", "float64"}) names.append(n);
    return names;
}

// The listed labels that name numeric columns, each once, in the caller's order.
py::list numeric_columns(py::handle data, py::handle columns) {
    py::object numeric = data.attr("select_dtypes")(py::arg("include") = numeric_dtype_names()).attr("columns");
    py::object numeric_set = py::reinterpret_steal<py::object>(PySet_New(numeric.ptr()));
    if (!numeric_set) qv::throw_current();
    // unique holds the labels not yet kept. Removing each label once it is kept drops later
    // repeats. For example, ["a", "b", "a", "txt"], with txt non-numeric, gives ["a", "b"].
    py::object unique = py::reinterpret_steal<py::object>(PySet_New(columns.ptr()));
    if (!unique) qv::throw_current();
    py::list kept;
    for (py::handle label : columns) {
        if (!qv::contains(numeric_set, label) || !qv::contains(unique, label)) continue;
        kept.append(label);
        if (PySet_Discard(unique.ptr(), label.ptr()) < 0) qv::throw_current();
    }
    return kept;
}

// Rows go by position, so a label that repeats loses only its outlier rows;
// with unique labels that is the label drop itself.
void drop_rows_in_place(Call &c, py::handle data, py::handle row_mask) {
    py::object index = data.attr("index");
    if (qv::truthy(index.attr("is_unique"))) {
        qv::compat::drop_rows_in_place(data, index[row_mask]);
        return;
    }
    py::object np = c.g("np");
    // The index is briefly replaced by a RangeIndex, so that labels equal positions. After the
    // drop, the surviving labels are restored in order. For example, index [x, x, y] with mask
    // [True, False, False] drops position 0 and leaves labels [x, y].
    py::object positions = np.attr("flatnonzero")(row_mask);
    py::object kept_labels = index[np.attr("logical_not")(row_mask).attr("to_numpy")()];
    data.attr("index") = c.g("pd").attr("RangeIndex")(py::len(index));
    qv::compat::drop_rows_in_place(data, positions);
    data.attr("index") = kept_labels;
}

}}  // namespace

// columns must be a list and data a DataFrame. Only the listed numeric columns are examined. At
// least one must remain, or a ValueError is raised.
py::object remove_outliers(Call &c) {
    using namespace QV_FILE_NS;
    py::handle data = c.arg("data"), columns = c.arg("columns");
    qv::check_argument_type(columns, "columns", &PyList_Type);
    if (!qv::is_instance(data, c.g("pd").attr("DataFrame"))) {
        py::handle kind = reinterpret_cast<PyObject *>(Py_TYPE(data.ptr()));
        qv::raise(PyExc_TypeError,
                  qv::to_std(py::str("Data type {0} is not supported. Use Pandas DataFrame.").format(kind)));
    }
    py::list examined = numeric_columns(data, columns);
    if (examined.empty()) qv::raise(PyExc_ValueError, "Numerical columns names are missing.");

    py::object values = data[examined];
    // Fences come from the module global calculate_boundaries, computed column by column on the
    // examined subset.
    py::object fences = c.g("calculate_boundaries")(values, c.arg("lower_q"), c.arg("upper_q"), c.arg("IQR_adjusted"));
    py::object lower_range = fences[py::int_(0)], upper_range = fences[py::int_(1)];
    py::object np = c.g("np");
    // A value is an outlier when it lies below its column's lower fence or above its upper one.
    // NaN fails both comparisons, so it is never counted.
    py::object constrain =
        np.attr("logical_or")(qv::rich_compare(values, lower_range, Py_LT), qv::rich_compare(values, upper_range, Py_GT));
    if (qv::truthy(c.arg("replace_with_nan"))) {
        py::object kept = py::reinterpret_steal<py::object>(PyNumber_Invert(constrain.ptr()));
        if (!kept) qv::throw_current();
        // Outlier cells become NaN and the rest keep their values, written back over the examined
        // columns.
        qv::compat::assign_whole_columns(data, examined, values.attr("where")(kept, np.attr("nan")));
    } else {
        // A row is dropped when any of its examined columns holds an outlier.
        drop_rows_in_place(c, data, constrain.attr("any")(py::arg("axis") = 1));
    }
    // The caller's own frame is returned after being changed in place.
    return py::reinterpret_borrow<py::object>(data);
}

}  // namespace tail_clip
