// numpy_get_categories: the category labels of chosen columns.
#include "area_calls.hpp"

namespace array_kit {

// For each column index found in cat_indices, this calls numpy_whatis as the module globals bind
// it now, and appends that column's unique_values as a Python list. When categories_list2 is
// given, that object is appended to in place and returned; otherwise a new list is returned. A
// one-dimensional X counts as the single column 0.
py::object numpy_get_categories(Call &c) {
    py::handle X = c.arg("X"), cat_indices = c.arg("cat_indices"), markers = c.arg("missing_values_list");
    py::handle given = c.arg("categories_list2");
    py::object categories = given.is_none() ? py::object(py::list()) : py::reinterpret_borrow<py::object>(given);
    py::ssize_t n_cols = qv::eq(X.attr("ndim"), py::int_(1)) ? 1 : py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    for (py::ssize_t j = 0; j < n_cols; ++j) {
        // Indices are tested by membership in cat_indices, so duplicates there add nothing, and
        // indices at or past n_cols are never reached.
        if (!qv::contains(cat_indices, py::int_(j))) continue;
        py::object column = n_cols == 1 ? py::reinterpret_borrow<py::object>(X) : column_at(X, j);
        std::vector<py::object> r =
            unpack(c.g("numpy_whatis")(column, markers, py::arg("return_stats_flag") = true), 3);
        py::object misslist = r[0], dtype_str = r[1];
        py::object labels = r[2][py::str("unique_values")];
        // Only char_str columns are rewritten. A label stays as it is when pd.isnull says it is
        // null, when it is in misslist, or when it is alphanumeric. Any other label is replaced
        // inside the unique_values array by compress_string's result before tolist runs.
        if (qv::eq(dtype_str, py::str("char_str"))) {
            py::ssize_t n = py::len(labels);
            for (py::ssize_t i = 0; i < n; ++i) {
                py::int_ pos(i);
                py::object label = labels[pos];
                if (qv::truthy(c.g("pd").attr("isnull")(label))) continue;
                if (qv::contains(misslist, label)) continue;
                if (qv::truthy(label.attr("isalnum")())) continue;
                labels[pos] = c.g("compress_string")(label);
            }
        }
        categories.attr("append")(labels.attr("tolist")());
    }
    return categories;
}

}  // namespace array_kit
