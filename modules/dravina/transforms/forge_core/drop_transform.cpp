// DropTransform: drops the columns named in a comma-separated text.
#include "engine_protocol.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

const char *const kTransformDoc =
    "Returns a data frame built from df without the columns named in columnStrCommaSep,\n"
    "        a comma-separated text of column labels (each name trimmed of surrounding blanks;\n"
    "        empty names are ignored). A name that is not a column raises pandas' KeyError.\n"
    "        ";

py::object init(Call &c) {
    c.super_attr("__init__")();
    py::handle self = c.self();
    // Kept as raw text; transform parses it on every call.
    self.attr("columnStrCommaSep") = c.arg("columnStrCommaSep");
    self.attr("uid") = uid_text(c, "Drop_");
    return py::none();
}

py::object transform(Call &c) {
    // Wrapped in a DataFrame so drop works on any input pandas accepts.
    py::object frame = c.g("pd").attr("DataFrame")(c.arg("df"));
    py::list names;
    // Example: " a, b,,c" splits into " a", " b", "", "c" and strips to "a", "b", "", "c".
    for (py::handle part : c.self().attr("columnStrCommaSep").attr("split")(",")) {
        py::object name = part.attr("strip")();
        // Blank pieces are skipped, so the example drops only a, b and c.
        if (qv::truthy(name)) names.append(name);
    }
    // Unknown names raise pandas' KeyError; an empty list leaves every column in place.
    return frame.attr("drop")(py::arg("columns") = names);
}

// Nothing is learned from X or y; returning self allows chained calls.
py::object fit(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

}}  // namespace

void build_DropTransform(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("DropTransform", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "columnStrCommaSep"}, init)
        .method("transform", {"self", "df", qv::arg("n_jobs", py::int_(1))}, transform, kTransformDoc)
        .method("fit", {"self", "X", "y"}, fit)
        .finish();
}

}  // namespace forge_core
