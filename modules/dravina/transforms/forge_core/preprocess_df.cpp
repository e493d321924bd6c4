// PreprocessDF: text columns that parse as dates become datetime columns.
#include "engine_protocol.hpp"
#include "qv/compat.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

py::object init(Call &c) {
    c.super_attr("__init__")();
    c.self().attr("uid") = uid_text(c, "T1-preproc_");
    return py::none();
}

py::object transform(Call &c) {
    py::object pd = c.g("pd");
    py::object frame = pd.attr("DataFrame")(c.arg("df"));
    py::object result = frame.attr("copy")(py::arg("deep") = false);
    for (py::handle label : frame.attr("columns")) {
        py::object dtype = result[label].attr("dtype");
        if (!qv::eq(dtype, py::str("object")) && !qv::compat::is_text_dtype(dtype)) continue;
        try {
            py::object converted = qv::compat::to_datetime_ns(pd, frame[label]);
            // pandas takes a frame referenced only from native code for a
            // temporary and warns of chained assignment; a second reference
            // gives it the count a Python local would.
            py::object held = result;
            held[label] = converted;
        } catch (py::error_already_set &e) {
            if (!e.matches(PyExc_ValueError)) throw;
        }
    }
    return result;
}

py::object fit(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

}}  // namespace

void build_PreprocessDF(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("PreprocessDF", {mod.get("DravinaTransformer")})
        .method("__init__", {"self"}, init)
        .method("transform", {"self", "df", qv::arg("n_jobs", py::int_(1))}, transform)
        .method("fit", {"self", "X", "y"}, fit)
        .finish();
}

}  // namespace forge_core
