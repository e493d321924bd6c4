// Load sequence of quarvel_libs.utils.reserve_split.
#include "qv/bound_at_load.hpp"
#include "reserve_split.hpp"

using namespace reserve_split;
using qv::arg;
using qv::kwonly;

QV_MODULE(reserve_split, m) {
    qv::Module mod(m);
    py::list all;
    // Only these two names are listed in __all__, so a star import exposes just them and not the
    // other functions defined below.
    all.append("make_holdout_split");
    all.append("numpy_remove_missing_target_rows");
    mod.set("__all__", all);
    mod.from_import("typing", {"Dict", "Tuple", "Union", "List", "Optional"});
    // np is bound as a module name; more_than_one_class looks up np.unique through it.
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("numpy", {"array"});
    // split_rows takes its faster path only while this module name is still the library's own
    // train_test_split.
    mod.from_import("sklearn.model_selection", {"train_test_split"});
    mod.from_import("quarvel_libs.utils.array_kit",
                    {"numpy_compute_missing_indicator", "global_missing_values_reference_list"});

    // Annotations document the expected kinds; nothing reads them.
    py::object array = mod.get("array"), Tuple = mod.get("Tuple"), Union = mod.get("Union"),
               List = mod.get("List"), Dict = mod.get("Dict"), Optional = mod.get("Optional");
    // frame_or_array is the annotation for either a pandas DataFrame or numpy's array.
    py::object str = qv::builtin("str"), list = qv::builtin("list"), set = qv::builtin("set"),
               boolean = qv::builtin("bool"), frame_or_array = Union[py::make_tuple(mod.get("pd").attr("DataFrame"), array)];
    py::object none = py::none();

    // Every parameter is keyword-only. x, y, learning_type and test_size are required, while
    // random_state defaults to 33, return_only_holdout to True and time_ordered_data to False.
    py::object holdout = mod.def(
        "make_holdout_split",
        {kwonly("x").annotate(array), kwonly("y").annotate(array), kwonly("learning_type").annotate(str),
         kwonly("test_size").annotate(qv::builtin("float")),
         kwonly("random_state", py::int_(33)).annotate(qv::builtin("int")),
         kwonly("fairness_info", none).annotate(Dict[py::make_tuple(str, List)]),
         kwonly("return_only_holdout", py::bool_(true)).annotate(boolean),
         kwonly("time_ordered_data", py::bool_(false)).annotate(boolean)},
        make_holdout_split);
    // The two tuple shapes match the results: three parts when return_only_holdout is true, six
    // parts otherwise.
    qv::set_return_annotation(holdout, Union[py::make_tuple(Tuple[py::make_tuple(array, array, array)],
                                                            Tuple[py::make_tuple(array, array, array, array, array,
                                                                                 array)])]);
    // The annotation accepts reference values given either as a list or as a set.
    py::object ref_values_kind = Union[py::make_tuple(list, set)];
    mod.def("numpy_split_on_target_values",
            {arg("y").annotate(frame_or_array), arg("X", none).annotate(frame_or_array),
             arg("ref_values", none).annotate(ref_values_kind), arg("return_indices", py::bool_(false)).annotate(boolean)},
            numpy_split_on_target_values);
    // output_type defaults to the string "list", and the non-reference flag defaults to False.
    py::object indicator = mod.def(
        "ref_values_indicator",
        {arg("y").annotate(frame_or_array), arg("ref_values", none).annotate(ref_values_kind),
         arg("output_non_reference_indicator_flag", py::bool_(false)).annotate(boolean),
         arg("output_type", py::str("list")).annotate(str)},
        ref_values_indicator);
    qv::set_return_annotation(indicator, array);
    py::object filter = mod.def("filter_list", {arg("full_list").annotate(list), arg("exclude_list").annotate(list)},
                                filter_list);
    qv::set_return_annotation(filter, list);
    py::object missing = mod.def(
        "missing_values_indicator",
        {arg("y").annotate(frame_or_array),
         arg("missing_values_reference_list", none).annotate(Optional[List[str]]),
         arg("output_non_missing_indicator_flag", py::bool_(false)).annotate(Optional[boolean]),
         arg("output_type", py::str("list")).annotate(Optional[str])},
        missing_values_indicator);
    qv::set_return_annotation(missing, array);
    // X and missing_values_reference_list both default to None.
    mod.def("numpy_remove_missing_target_rows",
            {arg("y").annotate(frame_or_array), arg("X", none).annotate(frame_or_array),
             arg("missing_values_reference_list", none).annotate(Optional[List[str]])},
            numpy_remove_missing_target_rows);
    // Runs after every definition, so all the module's names are already bound.
    qv::record_bound_at_load(mod);
}
