// Column selection, flattening, permutation and single-row transforms.
#include <cstring>

#include "area_calls.hpp"
#include "qv/arrays.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

// Every selection result is the tuple (array, picked); picked is true only when columns were
// actually selected.
py::object pair(py::handle a, bool flag) { return py::make_tuple(a, py::bool_(flag)); }

// These helpers use Python rich comparison, so index checks follow each object's own < and >=, for
// example on numpy integers.
bool less(py::handle a, py::handle b) { return qv::compare_bool(a, b, Py_LT); }

bool greater_equal(py::handle a, py::handle b) { return qv::compare_bool(a, b, Py_GE); }

bool greater(py::handle a, py::handle b) { return qv::compare_bool(a, b, Py_GT); }


}}  // namespace

// Returns (X, False) unchanged when the index list is None, not a list or empty, when X has a
// single column, or at the first out-of-range index; otherwise it returns (selected columns,
// True).
py::object numpy_select_columns(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X"), indices = c.arg("columns_indices_list");
    if (indices.is_none() || !PyList_Check(indices.ptr()) || !qv::truthy(indices)) return pair(X, false);

    const bool x_is_list = PyList_Check(X.ptr());
    // A list X counts as one row, so its length stands in for the dimension count; X=[a] therefore
    // takes the one-column exit.
    py::object dims = x_is_list ? py::object(py::int_(py::len(X))) : py::object(X.attr("ndim"));
    if (qv::eq(dims, py::int_(1))) {
        qv::log_warning(c, [] {
            return py::str("numpy_select_columns(): Input array has only one column. No column selection will occur.");
        });
        return pair(X, false);
    }
    // For a list the column count is its length; for example X=[a,b,c] with indices [2,0] gives
    // [c,a].
    py::object n_columns = x_is_list ? dims : qv::getitem(X.attr("shape"), py::int_(1));
    py::int_ zero(0);
    // Indices are checked in order, and the first index outside [0, n_columns) stops the whole
    // selection; its position p is named in the warning.
    for (py::ssize_t p = 0; p < PyList_GET_SIZE(indices.ptr()); ++p) {
        py::object index = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(indices.ptr(), p));
        if (less(index, zero) || greater_equal(index, n_columns)) {
            qv::log_warning(c, [&] {
                return py::str("numpy_select_columns(): train_sample_columns_index_list ") + qv::str(py::int_(p)) +
                       py::str("th index is ") + qv::str(index) + py::str(": this is out of dataset column range [0,") +
                       qv::str(n_columns) + py::str("-1]");
            });
            qv::log_warning(c, [] { return py::str("No column selection will occur."); });
            return pair(X, false);
        }
    }
    if (x_is_list) {
        // The list becomes an array so that fancy indexing with the index list works, and the
        // picked values come back as a Python list.
        py::object picked = qv::getitem(c.g("np").attr("array")(X), indices);
        return pair(py::list(picked), true);
    }
    // X[:, indices] takes the columns in the order given, with repeated indices repeated.
    return pair(qv::getitem(X, py::make_tuple(qv::full_slice(), indices)), true);
}

// Reshapes only when ndim > 1 and shape[1] == 1: shape (4,1) becomes (4,), and (4,1,3) becomes
// (12,). Any other input is returned as the same object.
py::object remove_second_dim(py::handle X) {
    using namespace QV_FILE_NS;
    if (greater(X.attr("ndim"), py::int_(1)) && qv::eq(qv::getitem(X.attr("shape"), py::int_(1)), py::int_(1)))
        return X.attr("reshape")(-1);
    return py::reinterpret_borrow<py::object>(X);
}

namespace { namespace QV_FILE_NS {

// np.concatenate over the rows of a plain array keeps a native dtype and
// lays the rows end to end in C order: a flattened copy, made without one
// view object per row.
bool concatenates_as_flatten(const Call &c, py::handle X, py::handle concatenate) {
    if (!qv::is_exact_ndarray(X) || !qv::is_bound_at_load(c, "np.concatenate", concatenate)) return false;
    py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() < 2) return false;
    py::dtype dt = a.dtype();
    bool native_order = qv::native_byte_order(dt);
    char kind = dt.kind();
    // The kind != 0 test is needed because strchr finds the string's terminator for '\0'. A kind
    // outside the set, a foreign byte order or dtype metadata keeps the concatenate call.
    return native_order && kind != 0 && std::strchr("biufcOUS", kind) != nullptr && dt.attr("metadata").is_none();
}

}}  // namespace

// Flattens only when X[0] is an ndarray whose first dimension is 1. For example, an (n,1) array
// has rows of shape (1,), so the result has shape (n,). A 1-D numeric X has a scalar X[0] and is
// returned as it is.
py::object flatten_column(const Call &c, py::handle X, py::handle remove_second_dim_flag) {
    using namespace QV_FILE_NS;
    py::object first = qv::getitem(X, py::int_(0));
    if (qv::is_instance(first, c.g("np").attr("ndarray")) &&
        qv::eq(qv::getitem(first.attr("shape"), py::int_(0)), py::int_(1))) {
        py::object concatenate = c.g("np").attr("concatenate");
        // Once the check passes, flatten gives the same values that concatenate(X).ravel() would
        // give; otherwise the current np.concatenate is called, so a replaced one is still used.
        py::object Y = concatenates_as_flatten(c, X, concatenate) ? py::object(X.attr("flatten")())
                                                               : py::object(concatenate(X).attr("ravel")());
        if (qv::truthy(remove_second_dim_flag)) {
            py::object remove = c.g("numpy_remove_second_dim");
            // The native remove_second_dim runs only while numpy_remove_second_dim is still the
            // loaded function; otherwise the current binding is called.
            Y = qv::is_bound_at_load(c, "numpy_remove_second_dim", remove) ? remove_second_dim(Y) : remove(Y);
        }
        return Y;
    }
    return py::reinterpret_borrow<py::object>(X);
}

// Applies the current numpy_flatten_column with remove_second_dim set to true, running natively
// only while that name is unchanged.
py::object flatten_column_now(const Call &c, py::handle X) {
    py::object flatten = c.g("numpy_flatten_column");
    if (qv::is_bound_at_load(c, "numpy_flatten_column", flatten)) return flatten_column(c, X, py::bool_(true));
    return flatten(X);
}

py::object numpy_flatten_column(Call &c) { return flatten_column(c, c.arg("X"), c.arg("remove_second_dim")); }

// Takes the array as the call's first positional argument.
py::object numpy_remove_second_dim(Call &c) { return remove_second_dim(c[0]); }

// argsort inverts the permutation. With indices [2,0,1] the order is [1,2,0], so slot k of X moves
// to position indices[k]. Every path returns a copy, never X itself.
py::object numpy_permute_array(Call &c) {
    py::handle X = c.arg("X");
    py::handle given_indices = c.arg("permutation_indices"), given_axis = c.arg("axis");
    py::object indices =
        given_indices.is_none() ? py::object(py::list()) : py::reinterpret_borrow<py::object>(given_indices);
    py::object axis = given_axis.is_none() ? py::object(py::int_(0)) : py::reinterpret_borrow<py::object>(given_axis);
    if (!qv::truthy(indices)) return X.attr("copy")();
    py::object order = c.g("np").attr("argsort")(indices);
    // Axis 0 reorders the second index (X[:, order]) and axis 1 the first; any other axis gives an
    // unpermuted copy.
    if (qv::eq(axis, py::int_(0))) return qv::getitem(X, py::make_tuple(qv::full_slice(), order)).attr("copy")();
    if (qv::eq(axis, py::int_(1))) return qv::getitem(X, py::make_tuple(order, qv::full_slice())).attr("copy")();
    return X.attr("copy")();
}

// Wraps the row as a one-row 2-D array for transformer.transform and returns the first row of the
// output. An empty row, or an array with a zero-length dimension, is returned untransformed.
py::object transform_row(Call &c) {
    py::handle transformer = c.arg("transformer"), row = c.arg("row");
    if (py::len(row) == 0) return py::reinterpret_borrow<py::object>(row);
    py::list rows;
    rows.append(row);
    py::object array = c.g("np").attr("array")(rows);
    if (qv::contains(array.attr("shape"), py::int_(0))) return py::reinterpret_borrow<py::object>(row);
    return qv::getitem(transformer.attr("transform")(array), py::int_(0));
}

}  // namespace array_kit
