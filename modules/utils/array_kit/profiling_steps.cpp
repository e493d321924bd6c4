// Steps shared by the profiling areas of array_kit.
#include "area_calls.hpp"
#include "qv/arrays.hpp"

namespace array_kit {

// Column j as X[:, j]: a full slice over the rows paired with the column index.
py::object column_at(py::handle X, py::ssize_t j) { return X[py::make_tuple(qv::full_slice(), py::int_(j))]; }

// obj.shape[0] cast to a C++ size; the cast throws if the entry is not an integer.
py::ssize_t rows_of(py::handle obj) { return py::cast<py::ssize_t>(obj.attr("shape")[py::int_(0)]); }

py::object now(const Call &c) { return c.g("time").attr("time")(); }

py::object resolve_markers(const Call &c, py::handle markers) {
    return c.g("setValueOrDefault")(markers, c.g("global_missing_values_reference_list"));
}

// numpy_whatis returns (markers, type text), and unpack expects exactly two items.
std::pair<py::object, py::object> whatis_pair(const Call &c, py::handle column, py::handle markers) {
    std::vector<py::object> r = unpack(c.g("numpy_whatis")(column, markers), 2);
    return {r[0], r[1]};
}

// An exact ndarray, not a subclass, whose dtype kind is 'O'.
bool is_plain_object_array(py::handle h) { return qv::is_exact_ndarray(h) && qv::dtype_kind(h) == 'O'; }

}  // namespace array_kit
