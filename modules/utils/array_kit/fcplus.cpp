// FCplus: the column and data-set characterisation class, static methods
// only, in class order; and its forwarders to the column predicates.
#include "fcplus.hpp"

#include "qv/compat.hpp"

namespace array_kit {

namespace fcplus {

bool first_value_is_str(const Call &c, py::handle dfc) {
    py::object first = dfc.attr("values")[py::make_tuple(0, 0)];
    return qv::is_instance(first, c.g("str"));
}

namespace {

py::object predicate(const Call &c, const char *name) { return c.g("_checks").attr(name); }

// is_positive / is_non_negative give pandas' one-element answer; its single
// truth value is what callers get.
py::object single_truth(Call &c, const char *name) {
    if (first_value_is_str(c, c[0])) return py::bool_(false);
    return py::bool_(qv::compat::pandas_bool(predicate(c, name)(c[0])));
}

py::object guarded_forward(Call &c, const char *name) {
    if (first_value_is_str(c, c[0])) return py::bool_(false);
    return predicate(c, name)(c[0]);
}

py::object is_column_positive(Call &c) { return single_truth(c, "is_positive"); }
py::object is_column_non_negative(Call &c) { return single_truth(c, "is_non_negative"); }
py::object is_column_not_all_non_negative(Call &c) { return guarded_forward(c, "is_not_all_non_negative"); }
py::object is_column_lt80pc_unique_int(Call &c) { return guarded_forward(c, "is_lt80pc_unique_int"); }
py::object is_column_constant(Call &c) { return predicate(c, "is_constant")(c[0]); }
py::object is_column_string_in_datetime_format(Call &c) {
    return predicate(c, "is_string_in_datetime_format")(c[0]);
}
py::object is_column_epoch(Call &c) { return predicate(c, "is_epoch")(c[0]); }
py::object is_column_longitude(Call &c) { return predicate(c, "is_longitude")(c[0], c[1]); }
py::object is_column_latitude(Call &c) { return predicate(c, "is_latitude")(c[0], c[1]); }
py::object is_column_distance(Call &c) { return predicate(c, "is_distance")(c[0]); }

// Static methods made here rather than by the class builder, so that they can
// carry a return annotation.
class StaticMethods {
public:
    StaticMethods(qv::Module &mod, qv::ClassBuilder &cls, const char *class_name)
        : mod_(mod), cls_(cls), class_name_(class_name) {}

    StaticMethods &add(const char *name, qv::Params params, qv::Impl impl, py::object returns = py::object()) {
        qv::FunctionSpec spec;
        spec.name = name;
        spec.qualname = class_name_ + "." + name;
        spec.module = mod_.name();
        spec.params = std::move(params);
        spec.impl = std::move(impl);
        spec.globals = mod_.globals();
        spec.return_annotation = std::move(returns);
        py::object fn = qv::make_function(std::move(spec));
        functions_.push_back(fn);
        cls_.attr(name, qv::builtin("staticmethod")(fn));
        return *this;
    }

    void finish() {
        py::object cls = cls_.finish();
        for (auto &fn : functions_) qv::set_defining_class(fn, cls);
    }

private:
    qv::Module &mod_;
    qv::ClassBuilder &cls_;
    std::string class_name_;
    std::vector<py::object> functions_;
};

}  // namespace
}  // namespace fcplus

void build_fcplus(qv::Module &mod) {
    using namespace fcplus;
    using qv::arg;
    remember_originals(mod);
    py::object none = py::none(), t = py::bool_(true);
    py::object ndarray = mod.get("np").attr("ndarray");
    py::object boolean = qv::builtin("bool");
    auto array_param = [&](const char *name) { return qv::Param(name).annotate(ndarray); };
    auto markers = [&] { return arg("missing_values_reference_list", none); };

    qv::ClassBuilder cls = mod.cls("FCplus");
    StaticMethods(mod, cls, "FCplus")
        .add("is_column_datetime", {"column"}, is_column_datetime)
        .add("is_num_column_categorical", {"dfc", arg("uni_max", py::int_(100)), arg("uni_ratio", py::float_(0.1))},
             is_num_column_categorical)
        .add("is_column_categorical", {array_param("y"), markers()}, is_column_categorical, boolean)
        .add("find_categorical_columns", {array_param("X"), markers()}, find_categorical_columns)
        .add("is_numerical", {array_param("y"), markers()}, is_numerical, boolean)
        .add("find_numerical_columns", {array_param("X"), markers()}, find_numerical_columns)
        .add("is_dataset_for_classification",
             {array_param("y"), qv::Param("X", none).annotate(ndarray), markers()}, is_dataset_for_classification,
             boolean)
        .add("is_dataset_preprocessed", {array_param("X"), markers()}, is_dataset_preprocessed, boolean)
        .add("is_dataset_missing", {array_param("X"), markers()}, is_dataset_missing, boolean)
        .add("get_dataset_missing_columns", {array_param("X"), markers()}, get_dataset_missing_columns)
        .add("is_dataset_numeric", {array_param("X"), markers()}, is_dataset_numeric, boolean)
        .add("get_dataset_non_numeric_columns", {array_param("X"), markers()}, get_dataset_non_numeric_columns)
        .add("check_statistics",
             {"dfc", "mean_value", "std_value", "min_value", "max_value", "num_stds", "unit_factors_list"},
             check_statistics)
        .add("is_column_missing", {"column", markers()}, is_column_missing, boolean)
        .add("is_column_sex", {"dfc"}, is_column_sex)
        .add("is_column_height", {"dfc"}, is_column_height)
        .add("is_column_weight", {"dfc"}, is_column_weight)
        .add("is_column_age", {"dfc", markers()}, is_column_age)
        .add("is_column_timestamp", {"series"}, is_column_timestamp)
        .add("is_column_positive", {"dfc"}, is_column_positive, boolean)
        .add("is_column_non_negative", {"dfc"}, is_column_non_negative)
        .add("is_column_not_all_non_negative", {"dfc"}, is_column_not_all_non_negative)
        .add("is_column_lt80pc_unique_int", {"dfc"}, is_column_lt80pc_unique_int)
        .add("is_column_constant", {"dfc"}, is_column_constant)
        .add("is_column_categorical_mult_cats", {"dfc", markers()}, is_column_categorical_mult_cats)
        .add("is_column_not_categorical", {"dfc", markers()}, is_column_not_categorical)
        .add("is_column_string", {"column", markers()}, is_column_string)
        .add("is_column_string_in_datetime_format", {"column"}, is_column_string_in_datetime_format)
        .add("is_column_epoch", {"column"}, is_column_epoch)
        .add("is_column_longitude", {"column", arg("name", none)}, is_column_longitude)
        .add("is_column_latitude", {"column", arg("name", none)}, is_column_latitude)
        .add("is_column_distance", {"column"}, is_column_distance)
        .add("getClasses", {array_param("y"), arg("exclude_missing_class_flag", t), markers()}, getClasses)
        .finish();
}

}  // namespace array_kit
