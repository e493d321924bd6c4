// Load sequence of quarvel_libs.transformers.exportable: imports, the
// scikit-learn version family, the module switches, the logger, then the
// classes in binding order.
#include "protocol.hpp"
#include "qv/bound_at_load.hpp"

using namespace exportable;

// The imports and the names set below all land in the module's globals. The class methods read
// them by name when they are called, as NumImputer does with c.g("np") and c.g("SimpleImputer"),
// so these names must exist before any class method runs.
QV_MODULE(exportable, m) {
    qv::Module mod(m);
    mod.import("logging");
    mod.import("warnings");
    mod.from_import("time", {"time"});
    mod.import_as("numpy", "np");
    // This handle is kept because the version family below is read from sklearn.__version__.
    py::object sklearn = mod.import("sklearn");
    mod.from_import("sklearn.base", {"BaseEstimator", "TransformerMixin"});
    mod.from_import("sklearn.impute", {"SimpleImputer"});
    mod.from_import("sklearn.preprocessing", {"StandardScaler"});
    mod.from_import("sklearn.utils.validation", {"check_array"});
    mod.from_import("quarvel_libs.utils.array_kit",
                    {"compress_str_column", "convert_float32", "global_missing_values_reference_list",
                     "numpy_boolean2float", "numpy_floatstr2float", "numpy_permute_array", "numpy_replace_values",
                     "numpy_select_columns", "numpy_whatis", "setValueOrDefault"});

    // "1" for every 1.x release, else the second component as text.
    py::object version_list = sklearn.attr("__version__").attr("split")(".");
    mod.set("sklearn_version_list", version_list);
    // For example, "1.3.2" splits to ["1", "3", "2"], whose major "1" makes the family "1", while
    // "0.24.2" gives the family "24".
    py::object family = version_list.attr("__getitem__")(1);
    py::object major = version_list.attr("__getitem__")(0);
    if (qv::eq(major, py::str("1"))) family = major;
    mod.set("global_sklearn_version_family", family);

    // Every debug switch starts off false as a module attribute.
    for (const char *name : {"debug_transform_return", "debug", "debug_timings", "debug_catnum",
                             "debug_date_transformer"})
        mod.set(name, py::bool_(false));
    mod.set("logger", qv::package_logger());

    build_column_selector(mod);
    build_numpy_column_selector(mod);
    build_apply_along_axis(mod);
    build_replace_missing_values(mod);
    build_replace_unknown_values(mod);
    build_permute_array(mod);
    build_opt_standard_scaler(mod);
    build_cat_imputer(mod);
    build_cat_encoder(mod);
    // is_all_missing is bound here, before the classes that look it up by name, and before the
    // load-time record below.
    build_is_all_missing(mod);
    build_num_imputer(mod);
    build_all_pass(mod);
    build_compress_strings(mod);
    build_floatstr2float(mod);
    build_float32_transform(mod);
    build_boolean2float(mod);

    mod.set("__test__", py::dict());
    // This runs last so that the record holds every binding made above. The BoundNames.intact
    // checks in NumImputer compare against it, and a name rebound later, such as np.insert or
    // is_all_missing, turns off the native fast paths.
    qv::record_bound_at_load(mod);
}
