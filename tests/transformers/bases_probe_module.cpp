// Concrete subclasses of the transformer and detector bases written on the
// shared layer, the way the date-part extractors and the date detector are.
#include "qv/qv.hpp"

namespace py = pybind11;
using qv::arg;
using qv::Call;

QV_MODULE(qv_bases_probe, m) {
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    mod.from_import("quarvel_libs.transformers.lean_field_applier", {"LeanFieldApplier"});
    mod.from_import("quarvel_libs.transformers.lean_applier", {"LeanApplier"});
    mod.from_import("quarvel_libs.detectors.lean_probe", {"LeanProbe"});

    mod.def("double_column", {"column"}, [](Call &c) { return py::reinterpret_borrow<py::object>(c[0]) * py::int_(2); });

    // Passes its own function and forwards every other constructor argument.
    mod.cls("Doubler", {mod.get("LeanFieldApplier")})
        .method("__init__", {"self", qv::star("args"), qv::starstar("kwargs")},
                [](Call &c) {
                    auto args = py::reinterpret_borrow<py::tuple>(c.arg("args"));
                    auto kwargs = py::reinterpret_borrow<py::dict>(c.arg("kwargs"));
                    c.super_attr("__init__")(c.g("double_column"), *args, **kwargs);
                    return py::none();
                })
        .finish();

    // Learns column means; numbers only.
    mod.cls("Centerer", {mod.get("LeanApplier")})
        .method("fit", {"self", "X", arg("y", py::none())},
                [](Call &c) {
                    c.self().attr("mean_") = c.g("np").attr("mean")(c[1], py::arg("axis") = 0);
                    return py::reinterpret_borrow<py::object>(c.self());
                })
        .method("transform", {"self", "X"},
                [](Call &c) { return py::reinterpret_borrow<py::object>(c[1]) - c.self().attr("mean_"); })
        .finish();

    // Counts its detections and answers the stored value.
    mod.cls("CountingProbe", {mod.get("LeanProbe")})
        .method("__init__", {"self", arg("answer", py::bool_(false))},
                [](Call &c) {
                    c.self().attr("answer") = c[1];
                    c.self().attr("calls") = py::int_(0);
                    return py::none();
                })
        .method("detect", {"self"},
                [](Call &c) {
                    py::handle self = c.self();
                    self.attr("calls") = py::object(self.attr("calls")) + py::int_(1);
                    return py::object(self.attr("answer"));
                })
        .finish();
}
