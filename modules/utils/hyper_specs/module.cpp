// Load sequence of quarvel_libs.utils.hyper_specs.
#include "hyper_specs.hpp"
#include "qv/bound_at_load.hpp"

using namespace hyper_specs;

QV_MODULE(hyper_specs, m) {
    qv::Module mod(m);
    mod.from_import("quarvel_libs.utils.span_tables", {"uniform_integers"});
    mod.from_import("scipy.stats", {"uniform"});
    mod.import("logging");
    mod.set("logger", qv::package_logger());

    // build_null_parameter reads Parameter from the module, so it has to run after
    // build_parameter.
    build_parameter(mod);
    build_null_parameter(mod);
    build_boolean_parameter(mod);
    build_integer_parameter(mod);
    build_float_parameter(mod);
    build_categorical_parameter(mod);

    // param_objects defaults to None and size to 10.
    mod.def("get_param_dist_from_objects", {qv::arg("param_objects", py::none()), qv::arg("size", py::int_(10))},
            get_param_dist_from_objects);
    mod.def("get_param_ranges_from_objects", {qv::arg("param_objects", py::none())}, get_param_ranges_from_objects);
    // Runs last, once every import, class and function of the module has been set.
    qv::record_bound_at_load(mod);
}
