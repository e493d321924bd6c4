// Load sequence of quarvel_libs.transformers.date_time.calendar_ops.
#include "calendar_ops.hpp"
#include "qv/bound_at_load.hpp"

using namespace calendar_ops;
using qv::arg;

QV_MODULE(calendar_ops, m) {
    qv::Module mod(m);
    py::list all;
    all.append("apply_date_aggregations");
    // __all__ limits a star import to apply_date_aggregations and leaves out the extractor classes
    // imported below.
    mod.set("__all__", all);
    mod.import("logging");
    mod.from_import("typing", {"List", "Tuple"});
    mod.import_as("numpy", "np");
    // apply_date_aggregations looks up each extractor class by name in this namespace at call
    // time, so every class that an option or the float32 choice selects must be imported here.
    mod.from_import("quarvel_libs.transformers.date_time.clock_parts",
                    {"DatetimeExtractTransformer", "DateToFloatTimestampTransformer", "DateToTimestampTransformer",
                     "DayExtractTransformer", "DayOfWeekExtractTransformer", "DayOfYearExtractTransformer",
                     "FloatTimestampExtractTransformer", "FloatTimestampExtractTransformer32",
                     "HourExtractTransformer", "MinuteExtractTransformer", "MonthExtractTransformer",
                     "SecondExtractTransformer", "TimestampExtractTransformer", "WeekExtractTransformer",
                     "YearExtractTransformer"});
    mod.set("logger", qv::package_logger());

    py::object List = mod.get("List"), str = qv::builtin("str"), boolean = qv::builtin("bool");
    // Defaults delete the source columns, keep one timestamp kind when options hold "all", and use
    // 32-bit float timestamps; with column_headers_list None, the returned headers are an empty
    // list.
    py::object fn = mod.def("apply_date_aggregations",
                            {arg("X").annotate(mod.get("np").attr("ndarray")),
                             arg("date_column_indices").annotate(List[qv::builtin("int")]),
                             arg("options").annotate(List[str]),
                             arg("delete_source_columns", py::bool_(true)).annotate(boolean),
                             arg("column_headers_list", py::none()).annotate(List[str]),
                             arg("one_timestamp_type_flag", py::bool_(true)).annotate(boolean),
                             arg("float32_processing_flag", py::bool_(true)).annotate(boolean)},
                            apply_date_aggregations);
    qv::set_return_annotation(
        fn, mod.get("Tuple")[py::make_tuple(mod.get("np").attr("ndarray"), qv::builtin("list"))]);
    // Records the bound names together with clock_parts, so the single-pass chain runs only while
    // the extractor classes are still the ones imported here.
    qv::record_bound_at_load(mod, {kClockParts});
}
