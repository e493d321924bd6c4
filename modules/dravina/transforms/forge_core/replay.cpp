// Tproxy: replays a fitted engine transform under its identity.
#include "engine_protocol.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Takes its identity from the wrapped trobj: name from its name, and uid and long_name both from
// its long_name.
py::object init(Call &c) {
    py::handle self = c.self(), trobj = c.arg("trobj");
    c.super_attr("__init__")();
    self.attr("trobj") = trobj;
    self.attr("long_name") = trobj.attr("long_name");
    self.attr("uid") = self.attr("long_name");
    self.attr("name") = trobj.attr("name");
    return py::none();
}

// Nothing is fitted here: trobj must already be fitted, and the other arguments are not read.
py::object fit(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

// Passes X to trobj.transform without n_jobs, then copies trobj's three new_column_* attributes,
// so they match the latest call; trobj must have all three after its transform.
py::object transform(Call &c) {
    py::handle self = c.self();
    py::object wrapped = self.attr("trobj");
    py::object result = wrapped.attr("transform")(c.arg("X"));
    for (const char *name : {"new_column_names_", "new_column_dtypes_", "new_column_as_json_objects_"})
        self.attr(name) = wrapped.attr(name);
    return result;
}

}}  // namespace

void build_Tproxy(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("Tproxy", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "trobj"}, init)
        .method("fit", {"self", "X", "y", "col_names", "col_dtypes"}, fit)
        .method("transform", {"self", "X", qv::arg("n_jobs", py::int_(1))}, transform)
        .finish();
}

}  // namespace forge_core
