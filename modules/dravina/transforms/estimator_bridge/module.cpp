// quarvel_libs.dravina.transforms.estimator_bridge: the base of the engine's
// transformers.
#include "bridge.hpp"

namespace py = pybind11;
using qv::arg;

// Builds DravinaTransformer on sklearn's TransformerMixin. Its fit_transform calls the fit and
// transform that subclasses define.
QV_MODULE(estimator_bridge, m) {
    qv::Module mod(m);
    mod.import("copy");
    mod.import("inspect");
    // The bridge bodies reach copy, inspect, numpy and SEED through the module globals, so these
    // names must be set before any method runs.
    mod.import("numpy");
    mod.from_import("sklearn.base", {"TransformerMixin"});
    // __init__ seeds every instance's rng with this same value, so two fresh instances draw
    // identical candidate positions.
    mod.set("SEED", py::int_(33));

    // _get_repr and the two column joiners are classmethods and need no instance. __repr__ calls
    // _get_repr through the class.
    mod.cls("DravinaTransformer", {mod.get("TransformerMixin")})
        .method("__init__", {"self"}, bridge::init)
        .method("get_params", {"self", arg("deep", py::bool_(true))}, bridge::get_params)
        .method("set_params", {"self", qv::starstar("params")}, bridge::set_params)
        .method("__repr__", {"self"}, bridge::repr)
        .classmethod("_get_repr", {"cls", "instance"}, bridge::get_repr)
        .method("reduce_count_of_candidates", {"self", "candidates", "max_feature_generate_one_node"},
                bridge::reduce_count_of_candidates)
        .method("reduce_count_of_candidates_from_search_space_descriptor",
                {"self", "tree_desc", "max_feature_generate_one_node"},
                bridge::reduce_count_of_candidates_from_search_space_descriptor)
        .method("get_obj_clone_or_new_class_obj", {"self", "class_or_obj"}, bridge::get_obj_clone_or_new_class_obj)
        .classmethod("safe_concat_columns", {"cls", "new_cols", "X"}, bridge::safe_concat_columns)
        .classmethod("safe_computed_columns", {"cls", "new_cols", "X", "return_only_new"},
                     bridge::safe_computed_columns)
        .finish();
}
