// FCplus: the column and data-set characterisation class, static methods
// only, in class order; and its forwarders to the column predicates.
#include "fcplus.hpp"

#include "qv/compat.hpp"

namespace array_kit {

namespace fcplus {

// Indexes dfc.values with (0, 0), so dfc needs 2-D values with at least one row and one column. On
// an empty frame the indexing raises rather than answering false.
bool first_value_is_str(const Call &c, py::handle dfc) {
    py::object first = dfc.attr("values")[py::make_tuple(0, 0)];
    return qv::is_instance(first, c.g("str"));
}

namespace { namespace QV_FILE_NS {

// The predicate is looked up on the module global `_checks` at each call, so rebinding that global
// or its attributes takes effect without rebuilding the class.
py::object predicate(const Call &c, const char *name) { return c.g("_checks").attr(name); }

// is_positive / is_non_negative give pandas' one-element answer; its single
// truth value is what callers get.
py::object single_truth(Call &c, const char *name) {
    // The string guard runs first. A column whose first cell is a str answers False, and the
    // predicate is never called.
    if (first_value_is_str(c, c[0])) return py::bool_(false);
    // pandas_bool reduces pandas' one-element answer to a single truth value, which is then
    // wrapped as a Python bool.
    return py::bool_(qv::compat::pandas_bool(predicate(c, name)(c[0])));
}

// Like single_truth, with the same string guard, but it returns whatever the predicate returns
// without reducing it to one truth value.
py::object guarded_forward(Call &c, const char *name) {
    if (first_value_is_str(c, c[0])) return py::bool_(false);
    return predicate(c, name)(c[0]);
}

py::object is_column_positive(Call &c) { return single_truth(c, "is_positive"); }
py::object is_column_non_negative(Call &c) { return single_truth(c, "is_non_negative"); }
py::object is_column_not_all_non_negative(Call &c) { return guarded_forward(c, "is_not_all_non_negative"); }
py::object is_column_lt80pc_unique_int(Call &c) { return guarded_forward(c, "is_lt80pc_unique_int"); }
// These forwarders have no string guard, so the predicate sees every column as it is.
py::object is_column_constant(Call &c) { return predicate(c, "is_constant")(c[0]); }
py::object is_column_string_in_datetime_format(Call &c) {
    return predicate(c, "is_string_in_datetime_format")(c[0]);
}
py::object is_column_epoch(Call &c) { return predicate(c, "is_epoch")(c[0]); }
// Column and name are read by argument name. The registration gives name a default of None.
py::object is_column_longitude(Call &c) { return predicate(c, "is_longitude")(c.arg("column"), c.arg("name")); }
py::object is_column_latitude(Call &c) { return predicate(c, "is_latitude")(c.arg("column"), c.arg("name")); }
py::object is_column_distance(Call &c) { return predicate(c, "is_distance")(c[0]); }

}}  // namespace
}  // namespace fcplus

// Registers each FCplus static method in the order shown. Each entry lists the Python parameters
// with their defaults and the C++ handler. A following .returns(boolean) attaches bool as the
// return annotation. The chain ends with finish().
void build_fcplus(qv::Module &mod) {
    using namespace fcplus::QV_FILE_NS;
    using namespace fcplus;
    using qv::arg;
    py::object none = py::none(), t = py::bool_(true);
    // np.ndarray is read from the module's np global once, at build time, and serves only as a
    // parameter annotation.
    py::object ndarray = mod.get("np").attr("ndarray");
    py::object boolean = qv::builtin("bool");
    // array_param annotates a parameter with ndarray. markers builds a fresh
    // missing_values_reference_list parameter defaulting to None for each method that takes one.
    auto array_param = [&](const char *name) { return qv::Param(name).annotate(ndarray); };
    auto markers = [&] { return arg("missing_values_reference_list", none); };

    // The defaults uni_max=100 and uni_ratio=0.1 are the same figures unique_count_rule passes
    // explicitly. For is_dataset_for_classification, X defaults to None. getClasses excludes
    // missing classes by default.
    mod.cls("FCplus")
        .staticmethod("is_column_datetime", {"column"}, is_column_datetime)
        .staticmethod("is_num_column_categorical",
                      {"dfc", arg("uni_max", py::int_(100)), arg("uni_ratio", py::float_(0.1))},
                      is_num_column_categorical)
        .staticmethod("is_column_categorical", {array_param("y"), markers()}, is_column_categorical).returns(boolean)
        .staticmethod("find_categorical_columns", {array_param("X"), markers()}, find_categorical_columns)
        .staticmethod("is_numerical", {array_param("y"), markers()}, is_numerical).returns(boolean)
        .staticmethod("find_numerical_columns", {array_param("X"), markers()}, find_numerical_columns)
        .staticmethod("is_dataset_for_classification",
                      {array_param("y"), qv::Param("X", none).annotate(ndarray), markers()},
                      is_dataset_for_classification)
        .returns(boolean)
        .staticmethod("is_dataset_preprocessed", {array_param("X"), markers()}, is_dataset_preprocessed)
        .returns(boolean)
        .staticmethod("is_dataset_missing", {array_param("X"), markers()}, is_dataset_missing).returns(boolean)
        .staticmethod("get_dataset_missing_columns", {array_param("X"), markers()}, get_dataset_missing_columns)
        .staticmethod("is_dataset_numeric", {array_param("X"), markers()}, is_dataset_numeric).returns(boolean)
        .staticmethod("get_dataset_non_numeric_columns", {array_param("X"), markers()},
                      get_dataset_non_numeric_columns)
        .staticmethod("check_statistics",
                      {"dfc", "mean_value", "std_value", "min_value", "max_value", "num_stds", "unit_factors_list"},
                      check_statistics)
        .staticmethod("is_column_missing", {"column", markers()}, is_column_missing).returns(boolean)
        .staticmethod("is_column_sex", {"dfc"}, is_column_sex)
        .staticmethod("is_column_height", {"dfc"}, is_column_height)
        .staticmethod("is_column_weight", {"dfc"}, is_column_weight)
        .staticmethod("is_column_age", {"dfc", markers()}, is_column_age)
        .staticmethod("is_column_timestamp", {"series"}, is_column_timestamp)
        .staticmethod("is_column_positive", {"dfc"}, is_column_positive).returns(boolean)
        .staticmethod("is_column_non_negative", {"dfc"}, is_column_non_negative)
        .staticmethod("is_column_not_all_non_negative", {"dfc"}, is_column_not_all_non_negative)
        .staticmethod("is_column_lt80pc_unique_int", {"dfc"}, is_column_lt80pc_unique_int)
        .staticmethod("is_column_constant", {"dfc"}, is_column_constant)
        .staticmethod("is_column_categorical_mult_cats", {"dfc", markers()}, is_column_categorical_mult_cats)
        .staticmethod("is_column_not_categorical", {"dfc", markers()}, is_column_not_categorical)
        .staticmethod("is_column_string", {"column", markers()}, is_column_string)
        .staticmethod("is_column_string_in_datetime_format", {"column"}, is_column_string_in_datetime_format)
        .staticmethod("is_column_epoch", {"column"}, is_column_epoch)
        .staticmethod("is_column_longitude", {"column", arg("name", none)}, is_column_longitude)
        .staticmethod("is_column_latitude", {"column", arg("name", none)}, is_column_latitude)
        .staticmethod("is_column_distance", {"column"}, is_column_distance)
        .staticmethod("getClasses", {array_param("y"), arg("exclude_missing_class_flag", t), markers()},
                      getClasses)
        .finish();
}

}  // namespace array_kit
