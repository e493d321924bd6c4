// Module body of quarvel_libs.utils.column_checks.
#include "checks.hpp"
#include "qv/bound_at_load.hpp"

// Imports and the logger become module globals before any def, because the checks read np, pd,
// FrameKit and logger through c.g when called. is_not_all_non_negative and
// is_categorical_mult_cats also fetch their sibling checks that way.
QV_MODULE(column_checks, m) {
    using namespace column_checks;
    qv::Module mod(m);
    mod.import("logging");
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("quarvel_libs.utils.frame_kit", {"FrameKit"});
    mod.set("logger", qv::package_logger());

    mod.def("is_positive", {"dfc"}, is_positive);
    mod.def("is_non_negative", {"dfc"}, is_non_negative);
    mod.def("is_not_all_non_negative", {"dfc"}, is_not_all_non_negative);
    mod.def("is_categorical", {"dfc"}, is_categorical);
    mod.def("is_lt80pc_unique_int", {"dfc"}, is_lt80pc_unique_int);
    mod.def("is_constant", {"dfc"}, is_constant);
    mod.def("is_categorical_mult_cats", {"dfc"}, is_categorical_mult_cats);
    mod.def("is_not_categorical", {"dfc"}, is_not_categorical);
    mod.def("is_string_in_datetime_format", {"column"}, is_string_in_datetime_format);
    mod.def("is_epoch", {"column"}, is_epoch);
    // A name of None makes coordinate_test use str(column.name) instead.
    mod.def("is_longitude", {"column", qv::arg("name", py::none())}, is_longitude);
    mod.def("is_latitude", {"column", qv::arg("name", py::none())}, is_latitude);
    mod.def("is_distance", {"column"}, is_distance);
    // This runs after every import and def, so the recorded bindings include them.
    // exact_str_distinct takes its native path only while bound_at_load still reports np.unique as
    // recorded.
    qv::record_bound_at_load(mod);
}
