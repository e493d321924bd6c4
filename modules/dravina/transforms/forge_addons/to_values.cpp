// ToValues: the engine transform that hands on a frame's bare values.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

// Runs the base class's __init__ first, then sets uid and long_name to "TV-_" plus a fresh uuid4
// text, and name to that same string.
py::object init(Call &c) {
    py::handle self = c.self();
    c.super_attr("__init__")();
    py::str uid = uid_text(c, "TV-_");
    self.attr("uid") = uid;
    self.attr("long_name") = uid;
    self.attr("name") = self.attr("long_name");
    return py::none();
}

// Nothing is learned; returning self keeps fit-then-transform chaining.
py::object fit(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

// Reads X.values; fit's arguments play no part.
py::object transform(Call &c) { return c.arg("X").attr("values"); }

}}  // namespace

void build_to_values(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("ToValues", {mod.get("DravinaTransformer")})
        .method("__init__", {"self"}, init)
        .method("fit", {"self", "X", "y"}, fit)
        .method("transform", {"self", "X"}, transform)
        .finish();
}

}  // namespace addons
