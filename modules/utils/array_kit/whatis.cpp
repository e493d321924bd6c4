// numpy_whatis: the value type of one column, its missing-value markers and,
// on request, its statistics.
#include <algorithm>
#include <string>

#include "whatis_scan.hpp"

namespace array_kit {

using namespace whatis;

namespace { namespace QV_FILE_NS {

// A debug flag whose truth changed after its timer was to start: the timer
// was never set, whether or not the record is then wanted.
void require_timer(py::handle start, const char *name) {
    // start stays null when debug was false at the timer's step. If debug tests true later, this
    // raises UnboundLocalError naming the Python variable.
    if (!start)
        qv::raise(PyExc_UnboundLocalError, std::string("local variable '") + name + "' referenced before assignment");
}

py::str elapsed_since(const Call &c, py::handle start) {
    // Subtracts through the Python number protocol and returns the elapsed seconds as a str.
    PyObject *d = PyNumber_Subtract(now(c).ptr(), start.ptr());
    if (!d) qv::throw_current();
    return qv::str(py::reinterpret_steal<py::object>(d));
}

// The list [0, 1, ..., n-1], used as a fancy index to take the first n rows.
py::list first_positions(py::ssize_t n) {
    py::list l;
    for (py::ssize_t i = 0; i < n; ++i) l.append(py::int_(i));
    return l;
}

// min(obj.shape[0], 50)
py::ssize_t head_rows(py::handle obj) { return std::min<py::ssize_t>(rows_of(obj), 50); }

// Python sequence +, which raises for mismatched types such as a list plus a tuple.
py::object concat(py::handle a, py::handle b) {
    PyObject *r = PySequence_Concat(a.ptr(), b.ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

// get_unique_values may be answered natively (native_unique_with_counts)
// while it, numpy's unique behind it, and the names of the numpy_isin it runs
// for an exclusion list are what the module loaded with.
const qv::BoundNames kNativeUniqueNames{{"get_unique_values", "np.unique"}, {&kIsinNames}};

// The column's word from the words its values got.
int decided_word(const ScanResult &s, bool &strings_are_missing) {
    // Collects every word except kMissing whose count is nonzero. No such word gives kMissing if
    // missing values were counted and kUnknown otherwise; a single word is returned as it is.
    strings_are_missing = false;
    std::vector<int> found;
    for (int w = 0; w < kWordCount; ++w)
        if (w != kMissing && s.counts[w] > 0) found.push_back(w);
    auto has = [&](int w) { return std::find(found.begin(), found.end(), w) != found.end(); };
    if (found.empty()) return s.counts[kMissing] > 0 ? kMissing : kUnknown;
    if (found.size() == 1) return found[0];
    int word;
    // Text wins among mixed words unless exactly one unique value was text or new odd missing
    // values were found. In that case float or int text takes over and the strings are reported as
    // missing; for example, one char value among float texts gives float text.
    if (has(kCharStr)) {
        word = kCharStr;
        if (s.counts[kCharStr] == 1 || py::len(s.weird_new_missing) > 0) {
            if (has(kFloatStr)) {
                word = kFloatStr;
                strings_are_missing = true;
            } else if (has(kIntStr)) {
                word = kIntStr;
                strings_are_missing = true;
            }
        }
    } else if (has(kFloatStr)) {
        word = kFloatStr;
    } else {
        word = kUnknown;
    }
    // A float number anywhere overrides every choice above.
    if (has(kFloatNum)) word = kFloatNum;
    return word;
}

py::dict count_dict(const ScanResult &s, bool weighted) {
    py::dict d;
    for (int w = 0; w < kWordCount; ++w) {
        // Weighted counts come from the scan as Python objects and plain counts as ints; every
        // word has a key, zero counts included.
        py::object v = weighted ? s.weighted[w] : py::object(py::int_(s.counts[w]));
        d[py::str(kWordText[w])] = v;
    }
    return d;
}

}}  // namespace

// Flattens the column, finds the missing rows and counts the unique kept values. It then scans
// those values for type words, decides the type and the markers, and returns (markers, type), or
// (markers, type, stats) when stats are asked for.
py::object numpy_whatis(Call &c) {
    using namespace QV_FILE_NS;
    py::object X = py::reinterpret_borrow<py::object>(c.arg("X"));
    py::handle markers_arg = c.arg("missing_values_reference_list");
    py::handle stop_flag = c.arg("stop_at_one_missing_value_flag"), debug = c.arg("debug");
    py::handle use_decided = c.arg("use_dtype_str1_flag"), return_stats = c.arg("return_stats_flag");
    py::object np = c.g("np");

    py::object start_time;
    // The head is logged before flattening, so it shows the column as it was given.
    if (qv::truthy(debug)) {
        py::ssize_t row_limit = head_rows(X);
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis(): Starting. Column: ") + qv::str(X[first_positions(row_limit)]) +
                   py::str("\n\n");
        });
        start_time = now(c);
    }

    X = c.g("numpy_flatten_column")(X);
    py::object markers =
        markers_arg.is_none() ? py::object(py::list()) : py::reinterpret_borrow<py::object>(markers_arg);
    py::object dtype = X.attr("dtype");
    // float16 and float32 columns are widened to Python float's dtype, so the unique values and
    // later comparisons use double precision.
    if (qv::is_float_dtype(dtype, 4) || qv::is_float_dtype(dtype, 2) || qv::eq(dtype, py::str("float32")) ||
        qv::eq(dtype, py::str("float16")))
        X = X.attr("astype")(c.g("float"));

    // Unique values come from hashing where that provably gives what
    // get_unique_values would (then the kept rows are never copied out).
    py::object missing_mask, found_markers, XX, xx_counts;
    py::ssize_t n_rows = rows_of(X), n_non_missing;
    UniqueCounts native;
    // numpy_compute_missing_indicator's first item is the mask and its third is the list of
    // markers found.
    if (qv::truthy(markers)) {
        std::vector<py::object> r = unpack(
            c.g("numpy_compute_missing_indicator")(X, markers, py::arg("stop_at_one_missing_value_flag") = stop_flag,
                                                    py::arg("debug") = debug),
            3);
        missing_mask = r[0];
        found_markers = r[2];
        // The native counting is tried only while the bound names are as loaded, and
        // get_unique_values takes over when it declines.
        if (kNativeUniqueNames.intact(c) && native_unique_with_counts(X, missing_mask, false, native)) {
            XX = native.values;
            xx_counts = native.counts;
            n_non_missing = native.kept_rows;
        } else {
            PyObject *kept = PyNumber_Invert(missing_mask.ptr());
            if (!kept) qv::throw_current();
            py::object X_non_missing = X[py::reinterpret_steal<py::object>(kept)];
            // Counts kept rows before deduplication: 10 rows with 3 missing give 7.
            n_non_missing = rows_of(X_non_missing);
            std::vector<py::object> u =
                unpack(c.g("get_unique_values")(X_non_missing, py::arg("return_counts") = true), 2);
            XX = u[0];
            xx_counts = u[1];
        }
    } else {
        // Without markers no row is missing by mask. NaN is still excluded from the unique values,
        // but n_non_missing stays n_rows.
        missing_mask = np.attr("zeros")(py::make_tuple(X.attr("shape")[py::int_(0)]), py::arg("dtype") = c.g("bool"));
        found_markers = py::list();
        n_non_missing = n_rows;
        if (kNativeUniqueNames.intact(c) && native_unique_with_counts(X, py::handle(), true, native)) {
            XX = native.values;
            xx_counts = native.counts;
        } else {
            py::list exclusion;
            exclusion.append(np.attr("nan"));
            std::vector<py::object> u =
                unpack(c.g("get_unique_values")(X, exclusion, py::arg("return_counts") = true), 2);
            XX = u[0];
            xx_counts = u[1];
        }
    }

    py::ssize_t n_unique = rows_of(XX);
    // A column with no kept rows starts as missing and counts as constant.
    int start_word = n_non_missing == 0 ? kMissing : kUnknown;
    // In the no-marker path, NaN rows count in n_non_missing but not in XX, so [1,2,nan] gives 2
    // against 3 and is not unique.
    bool unique_column = n_unique == n_non_missing;
    bool constant_column = n_unique == 1 || start_word == kMissing;

    py::object dtype_start_time;
    if (qv::truthy(debug)) {
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Start finding dtype on") + py::str(py::int_(n_unique)) + py::str(" rows");
        });
        dtype_start_time = now(c);
    }

    // scan receives the unique values with their counts, the markers and the missing row count as
    // a Python int.
    ScanResult s = scan(c, XX, xx_counts, markers, py::int_(n_rows - n_non_missing), start_word);

    if (qv::truthy(debug)) {
        require_timer(dtype_start_time, "dtype_start_time");
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Ending finding dtype on") + py::str(py::int_(n_unique)) +
                   py::str(" rows") + py::str("\nelapsed_time: numpy_isin_elapsed_end(s): ") +
                   elapsed_since(c, dtype_start_time);
        });
    }

    // Float texts together with int texts settle the raw word as float text before the decision.
    if (s.found_float_str && s.found_int_str) s.dtype_str = kFloatStr;
    bool strings_are_missing;
    int decided = decided_word(s, strings_are_missing);

    int final_word;
    py::object result_markers;
    // With use_dtype_str1_flag the decided word is used, and the start-missing strings join the
    // markers only when the decision marked strings as missing. Without it the raw word is used,
    // and all three lists are joined.
    if (qv::truthy(use_decided)) {
        final_word = decided;
        result_markers = strings_are_missing
                             ? concat(concat(found_markers, s.start_missing_strings), s.weird_new_missing)
                             : concat(found_markers, s.weird_new_missing);
    } else {
        final_word = s.dtype_str;
        result_markers = concat(concat(found_markers, s.start_missing_strings), s.weird_new_missing);
    }
    py::str final_text(kWordText[final_word]);

    // At most the first 50 unique values are checked for a date format.
    py::ssize_t check_limit = std::min<py::ssize_t>(n_unique, 50);
    py::object datetime_start_time;
    if (qv::truthy(debug)) {
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Starting checking datetime property  on") + py::str(py::int_(check_limit)) +
                   py::str(" rows");
        });
        datetime_start_time = now(c);
    }
    py::object date_answer =
        c.g("FCplus").attr("is_column_string_in_datetime_format")(XX[first_positions(check_limit)]);
    // A truthy answer becomes true only when the raw word is text or a date; a falsy answer is
    // passed through as returned.
    py::object datetime_flag =
        qv::truthy(date_answer) ? py::object(py::bool_(s.dtype_str == kCharStr || s.dtype_str == kDateDatetime))
                                : date_answer;
    if (qv::truthy(debug)) {
        require_timer(datetime_start_time, "datetime_start_time");
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Ending checking datetime property  on") + py::str(py::int_(check_limit)) +
                   py::str(" rows") + py::str("\nelapsed_time(s): ") + elapsed_since(c, datetime_start_time);
        });
    }

    // The order properties are not computed; only their records remain.
    if (qv::truthy(debug)) {
        // Only log records are produced here, and both flags stay false in the stats.
        py::str rows(py::int_(std::min<py::ssize_t>(n_non_missing, 50)));
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Starting checking monotonic property  on ") + rows + py::str(" rows");
        });
        py::object monotonic_start_time = now(c);
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Ending checking monotonic property on ") + rows + py::str(" rows") +
                   py::str("\nelapsed_time(s): ") + elapsed_since(c, monotonic_start_time);
        });
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Starting checking contiguous property  on ") + rows + py::str(" rows");
        });
        py::object contiguous_start_time = now(c);
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Ending checking contiguous property on ") + rows + py::str(" rows") +
                   py::str("\nelapsed_time(s): ") + elapsed_since(c, contiguous_start_time);
        });
    }
    if (qv::truthy(debug)) {
        require_timer(start_time, "start_time");
        qv::log_debug(c, [&] {
            return py::str("numpy_whatis():Ending_\nelapsed_time(s): ") + elapsed_since(c, start_time);
        });
    }

    // Without stats, the result is only (markers, type text).
    if (!qv::truthy(return_stats)) return py::make_tuple(result_markers, final_text);

    py::dict stats;
    stats["dtype_str"] = final_text;
    stats["missing_values"] = result_markers;
    stats["unique_values"] = XX;
    stats["unique_values_counts"] = xx_counts;
    stats["missing_mask"] = missing_mask;
    // Both count dicts list every word.
    stats["dtypes_cnt"] = count_dict(s, false);
    stats["dtypes_weighted_cnt_dict"] = count_dict(s, true);
    stats["weird_new_missing_values_list"] = s.weird_new_missing;
    stats["unique_values_column_flag"] = py::bool_(unique_column);
    stats["constant_column_flag"] = py::bool_(constant_column);
    stats["datetime_column_flag"] = datetime_flag;
    // Always false, because the checks are not performed.
    stats["monotonic_column_flag"] = py::bool_(false);
    stats["contiguous_column_flag"] = py::bool_(false);
    return py::make_tuple(result_markers, final_text, stats);
}

}  // namespace array_kit
