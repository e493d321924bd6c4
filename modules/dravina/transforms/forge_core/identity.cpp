// TNoOp: the identity step, built with a unary transform's arguments.
#include "engine_protocol.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Runs the base __init__ first, then stores the arguments; fun is read only for its __name__ when
// name is None, and the stored fun is None.
py::object init(Call &c) {
    py::handle self = c.self(), name = c.arg("name"), constraints = c.arg("feat_constraints");
    c.super_attr("__init__")();
    self.attr("tgraph") = c.arg("tgraph");
    self.attr("fun") = py::none();
    self.attr("name") = name.is_none() ? py::object(c.arg("fun").attr("__name__")) : py::reinterpret_borrow<py::object>(name);
    self.attr("datatypes") = c.arg("datatypes");
    // A None constraint list becomes a new empty list for each instance.
    self.attr("feat_constraints") =
        constraints.is_none() ? py::object(py::list()) : py::reinterpret_borrow<py::object>(constraints);
    // The uid carries the name as passed, None included.
    self.attr("uid") = uid_text(c, py::str("TNoOp-") + qv::str(name) + py::str("_"));
    // uid and long_name are the same string.
    self.attr("long_name") = self.attr("uid");
    return py::none();
}

// The identity: returns the df object passed, unchanged; n_jobs is not read.
py::object transform(Call &c) { return py::reinterpret_borrow<py::object>(c.arg("df")); }

// Records no column ids and returns self; X and y are not read.
py::object fit(Call &c) {
    c.self().attr("colids_") = py::list();
    return py::reinterpret_borrow<py::object>(c.self());
}

}}  // namespace

void build_TNoOp(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("TNoOp", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "fun", "name", "datatypes", "feat_constraints", qv::arg("tgraph", py::none())},
                init)
        .method("transform", {"self", "df", qv::arg("n_jobs", py::int_(1))}, transform)
        .method("fit", {"self", "X", "y"}, fit)
        .finish();
}

}  // namespace forge_core
