// Pair: declared for the registry's import; it cannot be built.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

// Every construction raises ValueError, so no instance can be made through this class's __init__.
py::object init(Call &) { qv::raise(PyExc_ValueError, "Class def not complete"); }

// Indexes X.columns at 0 and 1 only for the error a narrower frame raises; nothing is stored and
// self is returned.
py::object fit(Call &c) {
    py::object columns = c.arg("X").attr("columns");
    columns[py::int_(0)];
    columns[py::int_(1)];
    return py::reinterpret_borrow<py::object>(c.self());
}

py::object transform(Call &c) {
    // iloc with (slice(None), 0) selects the first column by position, which get_hsh then looks up
    // in hsh_.
    py::object first = c.arg("X").attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    return c.self().attr("get_hsh")(first);
}

py::object get_hsh(Call &c) { return c.self().attr("hsh_")[c.arg("x")]; }

}}  // namespace

void build_pair(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("Pair")
        .method("__init__", {"self"}, init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("get_hsh", {"self", "x"}, get_hsh)
        .finish();
}

}  // namespace addons
