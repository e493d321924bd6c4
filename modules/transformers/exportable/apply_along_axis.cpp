// NumpyApplyAlongAxis: a caller's function over chosen columns or rows.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

// Applies func1d along axis over the columns (axis 0) or rows (axis 1) listed in index_list, and
// returns X itself when that list is empty or otherwise falsy. fit is the shared feature-recording
// fit, so transform's check_n_features compares against the width seen there. transform brackets
// the work with a start message and an untimed end message, then traces input and output.
constexpr const char *kName = "NumpyApplyAlongAxis";

py::object init(Call &c) {
    py::handle self = c.self(), axis = c.arg("axis"), index_list = c.arg("index_list");
    self.attr("func1d") = c.arg("func1d");
    // A None axis defaults to 0, so transform's slicing selects columns.
    self.attr("axis") = axis.is_none() ? py::int_(0) : py::reinterpret_borrow<py::object>(axis);
    // A None index_list becomes an empty list, which transform treats as no selection, passing X
    // through unchanged.
    self.attr("index_list") = index_list.is_none() ? py::list() : py::reinterpret_borrow<py::object>(index_list);
    self.attr("args") = c.arg("args");
    self.attr("kwargs") = py::dict(py::reinterpret_borrow<py::dict>(c.arg("kwargs")));
    return py::none();
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    start_message(c, kName, "transform", X);
    py::object index_list = self.attr("index_list");
    py::object Y;
    if (!qv::truthy(index_list)) {
        Y = py::reinterpret_borrow<py::object>(X);
    } else {
        py::object axis = self.attr("axis");
        py::object X_slice;
        // Example: with axis 0 and index_list [0, 2], the slice X[:, [0, 2]] is handed on, and
        // np.apply_along_axis then runs func1d once along axis 0 of that slice, once per selected
        // column. With axis 1, the listed rows are sliced instead. Any other axis raises
        // ValueError before func1d is called.
        if (qv::eq(axis, py::int_(0)))
            X_slice = X[py::make_tuple(qv::full_slice(), index_list)];
        else if (qv::eq(axis, py::int_(1)))
            X_slice = X[py::make_tuple(index_list, qv::full_slice())];
        else
            qv::raise(PyExc_ValueError, "axis must be 0 or 1");
        // args and kwargs stay with the object only: clone does not carry
        // them, so handing them to func1d would make a clone compute otherwise.
        Y = c.g("np").attr("apply_along_axis")(self.attr("func1d"), axis, X_slice);
    }
    untimed_end_message(c, kName, "transform", Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_apply_along_axis(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .method("__init__",
                {"self", "func1d", qv::arg("axis", none), qv::arg("index_list", none), qv::star("args"),
                 qv::starstar("kwargs")},
                init)
        .method("fit", {"self", "X", qv::arg("y", none)}, fit_recording_features)
        .method("transform", {"self", "X"}, transform)
        .classmethod("_get_param_names", {"cls"}, qv::compat::sklearn_param_names({"func1d", "axis", "index_list"}))
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string().preserves_dtype({})))
        .finish();
}

}  // namespace exportable
