// quarvel_libs.transformers.date_time.clock_parts: the sixteen date-part
// extractors. Each is a LeanFieldApplier whose only code is a constructor
// handing its base one named module function (so that pickle finds it).
#include "qv/date_parts.hpp"
#include "qv/qv.hpp"

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::Call;
using qv::dates::Extractor;

qv::dates::Libraries libraries(const Call &c) { return {c.g("np"), c.g("pd"), c.g("datetime")}; }

// The per-column function: the column parsed by pandas' rules, then one part.
qv::Impl part_of_column(qv::dates::Part part) {
    return [part](Call &c) {
        qv::dates::Libraries libs = libraries(c);
        py::object parsed = qv::dates::parse(libs, c[0]);
        return qv::dates::derive(part, libs, parsed);
    };
}

// __init__(self, *args, **kwargs): the base gets the function first, then the caller's arguments.
qv::Impl constructor(const char *function_name) {
    return [function_name](Call &c) {
        auto args = py::reinterpret_borrow<py::tuple>(c.arg("args"));
        py::dict kwargs = py::reinterpret_borrow<py::dict>(c.arg("kwargs")).attr("copy")();
        c.super_attr("__init__")(c.g(function_name), *args, **kwargs);
        return py::none();
    };
}

}}  // namespace

QV_MODULE(clock_parts, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("quarvel_libs.transformers.lean_field_applier", {"LeanFieldApplier"});
    mod.from_import("datetime", {"datetime"});

    for (const Extractor &e : qv::dates::kExtractors) mod.def(e.function_name, {"x"}, part_of_column(e.part));
    for (const Extractor &e : qv::dates::kExtractors)
        mod.cls(e.class_name, {mod.get("LeanFieldApplier")})
            .method("__init__", {"self", qv::star("args"), qv::starstar("kwargs")}, constructor(e.function_name))
            .finish();
}
