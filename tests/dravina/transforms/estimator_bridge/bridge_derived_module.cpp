// An engine transformer written on the shared layer, as the engine's own
// derived classes are: super().__init__() first, then every argument stored.
#include "qv/qv.hpp"

namespace py = pybind11;
using qv::arg;
using qv::Call;

// NativeUnary derives from DravinaTransformer, the engine class imported into the module globals.
QV_MODULE(qv_bridge_derived, m) {
    qv::Module mod(m);
    mod.from_import("quarvel_libs.dravina.transforms.estimator_bridge", {"DravinaTransformer"});

    mod.cls("NativeUnary", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "fun", arg("name", py::none()), arg("datatypes", py::none())},
                [](Call &c) {
                    // The base __init__ is called with no arguments. The attributes are assigned
                    // after it returns.
                    c.super_attr("__init__")();
                    c.self().attr("fun") = c.arg("fun");
                    c.self().attr("name") = c.arg("name");
                    c.self().attr("datatypes") = c.arg("datatypes");
                    return py::none();
                })
        .method("fit", {"self", "X", arg("y", py::none())},
                [](Call &c) { return py::reinterpret_borrow<py::object>(c.self()); })
        .method("transform", {"self", "X"},
                [](Call &c) {
                    py::list blocks;
                    blocks.append(c.self().attr("fun")(c[1]));
                    // The single result of fun(X) is wrapped in a one-item list and handed, with X
                    // and false, to safe_computed_columns, a method the class reaches through
                    // self.
                    return c.self().attr("safe_computed_columns")(blocks, c[1], false);
                })
        .finish();
}
