// Joining new column blocks to a data matrix.
#include "bridge.hpp"

namespace bridge {
namespace { namespace QV_FILE_NS {

// PySequence_Tuple accepts any iterable of blocks. Joining along axis 1 requires every block to
// share one row count.
py::object side_by_side(Call &c, py::handle blocks) {
    PyObject *t = PySequence_Tuple(blocks.ptr());
    if (!t) qv::throw_current();
    return c.g("numpy").attr("concatenate")(py::reinterpret_steal<py::tuple>(t), py::arg("axis") = 1);
}

// Builds an empty float32 block that keeps X's row count: X of shape (5, 3) gives shape (5, 0).
py::object no_columns(Call &c, py::handle X) {
    py::object np = c.g("numpy");
    py::object rows = X.attr("shape")[py::int_(0)];
    return np.attr("empty")(py::make_tuple(rows, 0), np.attr("float32"));
}

}}  // namespace

// An empty new_cols never reaches numpy.concatenate, which raises when given no arrays.
py::object safe_concat_columns(Call &c) {
    using namespace QV_FILE_NS;
    py::handle new_cols = c.arg("new_cols"), X = c.arg("X");
    if (qv::truthy(new_cols)) return side_by_side(c, new_cols);
    return no_columns(c, X);
}

// Without new columns, X itself is returned, or the (rows, 0) block when only new columns are
// wanted. Otherwise the joined block is returned alone or appended to X's right.
py::object safe_computed_columns(Call &c) {
    using namespace QV_FILE_NS;
    py::handle new_cols = c.arg("new_cols"), X = c.arg("X"), return_only_new = c.arg("return_only_new");
    if (qv::truthy(new_cols)) {
        py::object added = side_by_side(c, new_cols);
        if (qv::truthy(return_only_new)) return added;
        return c.g("numpy").attr("concatenate")(py::make_tuple(X, added), py::arg("axis") = 1);
    }
    if (qv::truthy(return_only_new)) return no_columns(c, X);
    return py::reinterpret_borrow<py::object>(X);
}

}  // namespace bridge
