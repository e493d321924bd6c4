// Frequency: each value of the first column becomes its fit-time count.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

py::object fit(Call &c) {
    py::handle self = c.self();
    // The native count is tried first; it gives nullopt unless X is a 2-D float64 or int64 ndarray
    // with some non-NaN first-column value, and pandas then does the counting.
    if (auto counts = counts_of_numbers(c, c.arg("X"))) {
        self.attr("hsh_") = *counts;
        return py::reinterpret_borrow<py::object>(self);
    }
    py::object frame = as_frame(c, c.arg("X"));
    py::object label = frame.attr("columns")[py::int_(0)];
    py::list by;
    by.append(label);
    // Grouping by the first label and counting that same column gives one count per distinct
    // value, indexed by the value.
    self.attr("hsh_") = frame.attr("groupby")(by)[label].attr("count")();
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    // Every row at column position 0, whatever that column's label is.
    py::object first = as_frame(c, c.arg("X")).attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    return c.self().attr("get_hsh")(first);
}

py::object get_hsh(Call &c) { return lookup_or_nan(c, c.self().attr("hsh_"), c.arg("x")); }

}}  // namespace

void build_frequency(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("Frequency")
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("get_hsh", {"self", "x"}, get_hsh)
        .finish();
}

}  // namespace addons
