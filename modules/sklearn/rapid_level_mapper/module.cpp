// Load sequence of quarvel_libs.sklearn.rapid_level_mapper: imports, the four
// encoding functions, then the encoder class.
#include "rapid_level_mapper.hpp"
#include "qv/bound_at_load.hpp"

using namespace rapid_level_mapper;
using qv::arg;

QV_MODULE(rapid_level_mapper, m) {
    qv::Module mod(m);
    // OrdinalEncoder must be bound before build_rapid_level_mapper, which reads it as the base
    // class.
    mod.from_import("sklearn.preprocessing", {"OrdinalEncoder"});
    mod.import_as("numpy", "np");

    // Defaults shared by the signatures below.
    py::object none = py::none(), t = py::bool_(true), f = py::bool_(false);
    // The functions call one another through these global names when they run, so all four are
    // bound before the class that uses them.
    mod.def("_original_encode_check_unknown", {"values", "uniques", arg("return_mask", f)},
            original_encode_check_unknown);
    mod.def("_original_encode_numpy", {"values", arg("uniques", none), arg("encode", f), arg("check_unknown", t)},
            original_encode_numpy);
    mod.def("_fast_encode_python", {"values", arg("uniques", none), arg("encode", f), arg("table", none)},
            fast_encode_python);
    mod.def("_fast_encode",
            {"values", arg("uniques", none), arg("encode", f), arg("check_unknown", t), arg("table", none)},
            fast_encode);
    build_rapid_level_mapper(mod);
    // Runs last, after the imports and every definition are bound.
    qv::record_bound_at_load(mod);
}
