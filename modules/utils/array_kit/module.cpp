// Load sequence of quarvel_libs.utils.array_kit: imports, the package
// marker tuple, the logger, every function and class in binding order, and
// last the record of what the names hold (the native paths' guard).
#include "array_kit.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/dataset_class.hpp"

using namespace array_kit;
using qv::arg;

// The body runs once, at import, and binds each name into the module globals in the order written.
// A step that looks a global up by name needs the earlier step that binds it.
QV_MODULE(array_kit, m) {
    qv::Module mod(m);
    mod.import("datetime");
    mod.import_as("quarvel_libs.utils.column_checks", "_checks");
    mod.import("numbers");
    mod.import("time");
    mod.import("traceback");
    mod.from_import("collections", {"Counter"});
    // numpy is kept as a handle here for the np.nan inside the marker tuple and for the ndarray
    // class used as an annotation below.
    py::object np = mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.import("six");
    mod.import("logging");
    mod.import("hashlib");

    // This is the default list of missing-value markers: three texts and np.nan. resolve_markers
    // looks this global up at call time and passes it to setValueOrDefault, so rebinding the
    // global changes the default everywhere.
    mod.set("global_missing_values_reference_list",
            py::make_tuple(py::str("?"), py::str(""), py::str("-"), np.attr("nan")));
    mod.set("logger", qv::package_logger());

    // These None, True and False objects are shared as the default values of the keyword arguments
    // declared below.
    py::object none = py::none(), t = py::bool_(true), f = py::bool_(false);
    py::object ndarray = np.attr("ndarray");

    // Each def takes the Python name, the parameters in order and the C++ handler. arg(name,
    // value) gives a parameter a default. Handlers read their arguments positionally (c[0]) or by
    // name (c.arg("X")).
    mod.def("numpy_select_columns", {"X", "columns_indices_list"}, numpy_select_columns);
    mod.def("numpy_flatten_column", {"X", arg("remove_second_dim", t)}, numpy_flatten_column);
    mod.def("numpy_replace_values", {"X", "filling_value", "reference_values_list", arg("invert_flag", f)},
            numpy_replace_values);
    mod.def("numpy_permute_array", {"X", arg("permutation_indices", none), arg("axis", none)}, numpy_permute_array);
    mod.def("numpy_floatstr2float", {"X", arg("missing_values_reference_list", none)}, numpy_floatstr2float);
    // resolve_markers reaches this through the globals, so a rebinding of setValueOrDefault is
    // honoured there.
    mod.def("setValueOrDefault", {"variable", "def_value"}, setValueOrDefault);
    mod.def("numpy_boolean2float", {"X", arg("missing_values_reference_list", none)}, numpy_boolean2float);
    // The default compress_type is the text "string", not a type object.
    mod.def("compress_string", {"s", arg("compress_type", py::str("string"))}, compress_string);
    mod.def("compress_str_column", {"X", "misslist", arg("compress_type", py::str("string"))}, compress_str_column);
    mod.def("convert_float32", {"X", arg("force_flag", f)}, convert_float32);
    mod.def("numpy_whatis",
            {qv::Param("X").annotate(ndarray), arg("missing_values_reference_list", none),
             arg("stop_at_one_missing_value_flag", f), arg("debug", f), arg("use_dtype_str1_flag", t),
             arg("return_stats_flag", f)},
            numpy_whatis);
    mod.def("numpy_get_categories", {"X", "cat_indices", "missing_values_list", arg("categories_list2", none)},
            numpy_get_categories);
    mod.def("numpy_remove_second_dim", {"X"}, numpy_remove_second_dim);
    mod.def("isint", {"value"}, isint);
    mod.def("numpy_is_column_monotonic_increasing", {"column"}, numpy_is_column_monotonic_increasing);
    mod.def("numpy_is_column_monotonic_decreasing", {"column"}, numpy_is_column_monotonic_decreasing);
    mod.def("numpy_isintstr", {"X", arg("missing_values_reference_list", none)}, numpy_isintstr);
    mod.def("numpy_compute_missing_indicator",
            {"X", "missing_values_list", arg("stop_at_one_missing_value_flag", f), arg("debug", f)},
            numpy_compute_missing_indicator);
    mod.def("numpy_isin", {"X", "values_reference_list", arg("debug", f)}, numpy_isin);
    // The annotation on reference_set is the text "set", not the built-in set type.
    mod.def("indicator_mask", {qv::Param("reference_set").annotate(py::str("set")), "l"}, indicator_mask);
    mod.def("get_unique_values",
            {qv::Param("y").annotate(ndarray), arg("exclusion_list", none), arg("return_index", f),
             arg("return_inverse", f), arg("return_counts", f), arg("fast_str_conversion_flag", t)},
            get_unique_values);
    mod.def("isfloat", {"value"}, isfloat);
    mod.def("numpy_column_float2str", {"X", arg("fast_conversion_flag", t)}, numpy_column_float2str);
    // exception_type defaults to the text "Exception", and logger_error_flag defaults to True.
    mod.def("ZEM_raise_exception",
            {arg("error_message", none), arg("exception_type", py::str("Exception")), arg("exception_obj", none),
             arg("exception_trace_flag", f), arg("logger_error_flag", t)},
            ZEM_raise_exception);
    mod.def("numpy_putmask", {"X", "replace_values_mask", "filling_value"}, numpy_putmask);
    build_fcplus(mod);
    mod.def("numpy_is_column_datetime", {"column"}, numpy_is_column_datetime);
    // "_checks" is the alias bound by the import_as at the top, so this call must stay after that
    // import.
    qv::build_dataset_class(mod, "_checks");
    mod.def("get_constant_column_indices_missingvalues",
            {"X", arg("missing_values_reference_list", none), arg("reverse_flag", f)},
            get_constant_column_indices_missingvalues);
    // Names bound after the record below are not part of it, so a new function or class belongs
    // above that call.
    mod.def("transform_row", {"transformer", "row"}, transform_row);

    // The native paths stand in for these names while they hold what they hold now.
    qv::record_bound_at_load(mod);
}
