// apply_date_aggregations: one extractor per selected option, chained, the
// last one deleting the source columns, and the names of the new columns.
#include <cstring>

#include "calendar_ops.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"

namespace calendar_ops {
namespace { namespace QV_FILE_NS {

// The option names in running order and the extractor class each selects;
// "FloatTimestamp" (no class here) depends on float32_processing_flag.
struct Option {
    const char *name;
    const char *class_name;
};
constexpr Option kOptions[] = {
    {"Datetime", "DatetimeExtractTransformer"},
    {"DateToFloatTimestamp", "DateToFloatTimestampTransformer"},
    {"DateToTimestamp", "DateToTimestampTransformer"},
    {"Timestamp", "TimestampExtractTransformer"},
    {"FloatTimestamp", nullptr},
    {"Year", "YearExtractTransformer"},
    {"Month", "MonthExtractTransformer"},
    {"Week", "WeekExtractTransformer"},
    {"DayOfYear", "DayOfYearExtractTransformer"},
    {"DayOfMonth", "DayExtractTransformer"},
    {"DayOfWeek", "DayOfWeekExtractTransformer"},
    {"Hour", "HourExtractTransformer"},
    {"Minute", "MinuteExtractTransformer"},
    {"Second", "SecondExtractTransformer"},
};
// With "all" and one timestamp kind: the names from "FloatTimestamp" on.
constexpr size_t kOneTimestampFrom = 4;

const char *class_name_of(const std::string &option) {
    for (const Option &o : kOptions)
        if (option == o.name) return o.class_name;
    return nullptr;
}

bool have_headers(py::handle headers) { return !headers.is_none() && qv::truthy(headers); }

// The number of distinct valid names among the options, warning of the others.
py::ssize_t count_valid(const Call &c, py::handle options, const py::list &supported, bool &all_valid) {
    py::list valid;
    all_valid = true;
    for (py::handle entry : options) {
        if (qv::contains(supported, entry)) {
            if (!qv::contains(valid, entry)) valid.append(entry);
            continue;
        }
        all_valid = false;
        // Built before the level is known, as the message argument would be.
        py::object message = py::str("\n") + py::reinterpret_borrow<py::object>(entry) + py::str(": Invalid aggregation");
        qv::log_warning(c, [&] { return message; });
    }
    return static_cast<py::ssize_t>(py::len(valid));
}

bool exact_list_of(py::handle list, bool (*item_ok)(PyObject *)) {
    if (!PyList_CheckExact(list.ptr())) return false;
    for (py::handle item : list)
        if (!item_ok(item.ptr())) return false;
    return true;
}

// Arguments whose every use here (membership tests, copy, format, truth
// tests, indexing) runs no code of the caller's.
bool plain_arguments(const Call &c) {
    auto text = [](PyObject *o) { return static_cast<bool>(PyUnicode_CheckExact(o)); };
    auto integer = [](PyObject *o) { return static_cast<bool>(PyLong_CheckExact(o)); };
    auto scalar = [](PyObject *o) { return qv::is_plain_scalar(o); };
    py::handle headers = c.arg("column_headers_list");
    for (const char *flag : {"delete_source_columns", "one_timestamp_type_flag", "float32_processing_flag"})
        if (!qv::plain_truth(c.arg(flag))) return false;
    return qv::is_exact_ndarray(c.arg("X")) && exact_list_of(c.arg("date_column_indices"), integer) &&
           exact_list_of(c.arg("options"), text) && (headers.is_none() || exact_list_of(headers, scalar));
}

// "NewDateFeature_" + number + "_" + option + "(" + source header + ")"
py::object generated_header(py::handle number, py::handle option, py::handle source) {
    py::object format = qv::builtin("format");
    return py::str("NewDateFeature_") + format(number) + py::str("_") + py::reinterpret_borrow<py::object>(option) +
           py::str("(") + format(source) + py::str(")");
}

// The extractor class of a name, as date_parts lists them.
const qv::dates::Extractor *extractor_named(const char *class_name) {
    for (const qv::dates::Extractor &e : qv::dates::kExtractors)
        if (std::strcmp(e.class_name, class_name) == 0) return &e;
    return nullptr;
}

// What building and chaining an extractor runs through its class.
constexpr std::initializer_list<const char *> kChainOperations = {
    "__init__", "fit_transform", "fit", "transform", "perform_transformation", "perform_delete"};

}}  // namespace

py::object apply_date_aggregations(Call &c) {
    using namespace QV_FILE_NS;
    qv::dates::clear_effect_free_mark();
    // Judged before any use: while they are plain, nothing here can change them.
    const bool plain = plain_arguments(c);
    py::handle X = c.arg("X"), indices = c.arg("date_column_indices"), options = c.arg("options");
    py::handle delete_source = c.arg("delete_source_columns"), headers = c.arg("column_headers_list");

    py::list all_supported;
    for (const Option &o : kOptions) all_supported.append(o.name);
    const bool all = qv::contains(options, py::str("all"));
    py::list supported = all_supported;
    if (all && qv::truthy(c.arg("one_timestamp_type_flag"))) {
        supported = py::list();
        for (size_t i = kOneTimestampFrom; i < std::size(kOptions); ++i) supported.append(kOptions[i].name);
    }

    py::object working = have_headers(headers) ? py::object(headers.attr("copy")()) : py::object(py::list());
    if (indices.is_none() || !qv::truthy(indices)) return py::make_tuple(X, working);

    const bool deleting_wanted = qv::truthy(delete_source);
    py::ssize_t remaining = 0;
    bool all_valid = true;
    if (deleting_wanted) {
        remaining = all ? static_cast<py::ssize_t>(py::len(supported)) : count_valid(c, options, supported, all_valid);
        if (remaining == 0) {
            qv::log_warning(c, [] { return py::str("Valid date aggregations:"); });
            qv::log_warning(c, [&] { return supported; });
            qv::log_warning(c, [] {
                return py::str("No valid date aggregations were found in options. No transforms are applied");
            });
            return py::make_tuple(X, working);
        }
    }

    const char *float_timestamp = qv::truthy(c.arg("float32_processing_flag")) ? "FloatTimestampExtractTransformer32"
                                                                                : "FloatTimestampExtractTransformer";
    std::vector<py::object> classes;
    std::vector<const qv::dates::Extractor *> kinds;
    py::list added_options;
    for (py::handle name : supported) {
        if (!(all || qv::contains(options, name))) continue;
        const char *class_name = class_name_of(qv::to_std(name));
        if (!class_name) class_name = float_timestamp;
        classes.push_back(c.g(class_name));
        kinds.push_back(extractor_named(class_name));
        added_options.append(name);
    }

    // The deletion flag turns on at the last extractor and stays on.
    bool deleting = false;
    auto build = [&](const py::object &cls) {
        --remaining;
        if (deleting_wanted && remaining == 0) deleting = true;
        return cls(py::arg("cols_to_be_transformed") = indices, py::arg("delete_source_columns") = deleting);
    };
    py::object current = py::reinterpret_borrow<py::object>(X);
    bool all_original = !classes.empty(), native = false;
    for (const qv::dates::Extractor *kind : kinds)
        all_original = all_original && qv::resolves_as_at_load(c, kind->class_name, kChainOperations);
    if (all_original) {
        // The original constructors only store their arguments: building them all first changes nothing.
        std::vector<py::object> extractors;
        for (const py::object &cls : classes) extractors.push_back(build(cls));
        if (auto once = run_chain_once(c, X, indices, extractors, kinds, deleting, &native))
            current = *once;
        else
            for (const py::object &extractor : extractors) current = extractor.attr("fit_transform")(current);
    } else {
        for (const py::object &cls : classes) current = build(cls).attr("fit_transform")(current);
    }

    if (have_headers(headers)) {
        const py::ssize_t n = static_cast<py::ssize_t>(py::len(indices));
        py::ssize_t k = 0;
        for (py::handle option : added_options) {
            py::ssize_t j = 0;
            for (py::handle position : indices) {
                py::object source = working[position];
                working.attr("append")(generated_header(py::int_(k * n + j), option, source));
                ++j;
            }
            ++k;
        }
    }
    if (deleting_wanted) {
        py::list kept;
        py::ssize_t position = 0;
        for (py::handle header : working) {
            if (!qv::contains(indices, py::int_(position))) kept.append(header);
            ++position;
        }
        working = kept;
    }
    py::tuple result = py::make_tuple(current, working);
    // Natively from plain arguments, without a warning: nothing but the new objects.
    if (native && all_valid && plain) qv::dates::mark_effect_free(result);
    return result;
}

}  // namespace calendar_ops
