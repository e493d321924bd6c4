// FCplus: categorical, numerical and data-set characterisation.
#include <cmath>
#include <limits>

#include "fcplus.hpp"
#include "qv/arrays.hpp"

namespace array_kit::fcplus {

namespace { namespace QV_FILE_NS {

// FCplus is looked up in the module globals at each call, so these calls go through whatever the
// class attribute currently holds.
py::object fcplus_method(const Call &c, const char *name) { return c.g("FCplus").attr(name); }

bool word_is(py::handle word, const char *text) { return qv::eq(word, py::str(text)); }

// The three type words that mark a column as text; whatis_pair supplies the word.
bool is_string_word(py::handle word) {
    return word_is(word, "char_str") || word_is(word, "int_str") || word_is(word, "float_str");
}

// Past this many distinct values the unique-count rule can only answer False
// (not fewer than uni_max, not 2, not fewer than 5); -1 when uni_max is not a
// plain number and the exact count is needed.
std::int64_t rule_cap(py::handle uni_max) {
    constexpr std::int64_t kFloor = 5;
    PyObject *o = uni_max.ptr();
    // Example: uni_max=100 gives a cap of 100. Counting then stops at 101 distinct values, and 101
    // is neither below 100 nor 2 nor below 5, so the rule answers False. Positive overflow, and
    // the largest long long, give -1, meaning no cap. Negative overflow and values below 5 give 5.
    if (PyLong_CheckExact(o)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow > 0) return -1;
        if (overflow < 0 || v < kFloor) return kFloor;
        return v == std::numeric_limits<long long>::max() ? -1 : static_cast<std::int64_t>(v);
    }
    if (PyFloat_CheckExact(o)) {
        double v = PyFloat_AS_DOUBLE(o);
        // NaN gives the floor, since n < NaN is never true in the rule.
        if (std::isnan(v)) return kFloor;
        if (v < static_cast<double>(kFloor)) return kFloor;
        // At 9.0e18 and above, the cast to int64 could overflow, so the count is left uncapped.
        // Below that, ceil keeps the cap at or above the threshold: 99.5 becomes 100.
        if (v >= 9.0e18) return -1;
        return static_cast<std::int64_t>(std::ceil(v));
    }
    return -1;
}

// len(np.unique(values)), counted natively (stopping past `cap`) when numpy's
// unique is the one the module loaded with and the buffer is numeric.
struct DistinctCount {
    std::int64_t n = 0;
    bool capped = false;  // stopped early: n only bounds the count from below
};

DistinctCount distinct_count(const Call &c, py::handle values, std::int64_t cap) {
    // The native path runs only while np.unique is still the function bound when the module
    // loaded, and only if native_distinct_count accepts the buffer. Otherwise
    // len(np.unique(values)) is used and capped stays false.
    DistinctCount d;
    py::object unique = c.g("np").attr("unique");
    if (qv::is_bound_at_load(c, "np.unique", unique) && native_distinct_count(values, cap, d.n)) {
        // A capped native count stops right after passing the cap, so n is then cap + 1.
        d.capped = cap >= 0 && d.n > cap;
        return d;
    }
    d.n = static_cast<std::int64_t>(py::len(unique(values)));
    return d;
}

// The column's values without those in misslist (list membership).
py::object without_markers(const Call &c, py::handle y, py::handle misslist) {
    py::list kept;
    py::ssize_t n = rows_of(y);
    // For 1-D object arrays, the items are read straight from their slots. Any other input is
    // indexed as y[i] through Python. Each value is tested for membership in misslist with Python
    // semantics.
    if (is_plain_object_array(y) && py::reinterpret_borrow<py::array>(y).ndim() == 1) {
        qv::ArrayView v(y);
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object value = py::reinterpret_borrow<py::object>(v.obj1(i));
            if (!qv::contains(misslist, value)) kept.append(value);
        }
    } else {
        for (py::ssize_t i = 0; i < n; ++i) {
            py::object value = y[py::int_(i)];
            if (!qv::contains(misslist, value)) kept.append(value);
        }
    }
    // np.asarray infers the dtype again from the kept values. If every value was a marker, the
    // result is an empty array.
    return c.g("np").attr("asarray")(kept);
}

py::object unique_count_rule(const Call &c, py::handle column) {
    // Calls go through the FCplus attribute, with the fixed uni_max=100 and uni_ratio=0.1.
    return fcplus_method(c, "is_num_column_categorical")(column, py::arg("uni_max") = 100,
                                                         py::arg("uni_ratio") = 0.1);
}

// FCplus.is_column_categorical(column, missing_values_reference_list=<the
// caller's own markers argument>), looked up now.
py::object is_categorical_call(const Call &c, py::handle column) {
    // Passes the caller's markers argument as received, not resolved; the called method resolves
    // them itself.
    return fcplus_method(c, "is_column_categorical")(
        column, py::arg("missing_values_reference_list") = c.arg("missing_values_reference_list"));
}

// Applies the named FCplus predicate to each column with the caller's markers and returns the
// indices that test truthy. A 1-D X is reshaped to one column and can only yield [0].
py::list find_columns(Call &c, const char *predicate_name) {
    py::handle X = c.arg("X"), markers = c.arg("missing_values_reference_list");
    py::object predicate = fcplus_method(c, predicate_name);
    py::list out;
    auto test = [&](py::handle column) {
        return qv::truthy(predicate(column, py::arg("missing_values_reference_list") = markers));
    };
    if (qv::eq(X.attr("ndim"), py::int_(1))) {
        if (test(X.attr("reshape")(py::make_tuple(-1, 1)))) out.append(py::int_(0));
        return out;
    }
    py::ssize_t n_cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    for (py::ssize_t j = 0; j < n_cols; ++j)
        if (test(column_at(X, j))) out.append(py::int_(j));
    return out;
}

enum class Condition { MarkersOrStrings, Markers, Strings };

bool condition_holds(Condition cond, py::handle misslist, py::handle word) {
    switch (cond) {
        // Strings means the type word is char_str, int_str or float_str. Markers means whatis_pair
        // found a truthy missing list.
        case Condition::MarkersOrStrings: return qv::truthy(misslist) || is_string_word(word);
        case Condition::Markers: return qv::truthy(misslist);
        case Condition::Strings: return is_string_word(word);
    }
    // Only reached if cond holds a value outside the enumerators.
    return false;
}

// Types each column of the data set in turn; stops at the first column that
// meets the condition unless every position is wanted.
py::list scan_dataset(Call &c, Condition cond, bool stop_at_first) {
    py::handle X = c.arg("X");
    // Markers are resolved once and shared by every column.
    py::object markers = resolve_markers(c, c.arg("missing_values_reference_list"));
    py::list hits;
    auto visit = [&](py::handle column, py::ssize_t j) {
        auto [misslist, word] = whatis_pair(c, column, markers);
        if (!condition_holds(cond, misslist, word)) return false;
        hits.append(py::int_(j));
        // A true return stops the column loop. With stop_at_first false, every column is visited.
        return stop_at_first;
    };
    if (qv::eq(X.attr("ndim"), py::int_(1))) {
        visit(X, 0);
        return hits;
    }
    py::ssize_t n_cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    for (py::ssize_t j = 0; j < n_cols; ++j)
        if (visit(column_at(X, j), j)) break;
    return hits;
}

// True when no column meets the condition. The scan stops at the first column that does.
py::object none_found(Call &c, Condition cond) { return py::bool_(py::len(scan_dataset(c, cond, true)) == 0); }

}}  // namespace

// Forwards the first argument to the module global numpy_is_column_datetime.
py::object is_column_datetime(Call &c) { return c.g("numpy_is_column_datetime")(c[0]); }

py::object is_num_column_categorical(Call &c) {
    using namespace QV_FILE_NS;
    py::handle dfc = c.arg("dfc"), uni_max = c.arg("uni_max"), uni_ratio = c.arg("uni_ratio");
    // On an exception while counting, the handler logs the exception, then dfc's type, dfc itself
    // and dfc.isnull().any() at debug level.
    DistinctCount d = qv::guarded([&] { return distinct_count(c, dfc, rule_cap(uni_max)); },
                                  [&](py::handle e) {
                                      qv::log_error_exc(c, py::str("exception "), e);
                                      qv::log_debug(c, [&] { return py::type::of(dfc); });
                                      qv::log_debug(c, [&] { return py::reinterpret_borrow<py::object>(dfc); });
                                      qv::log_debug(c, [&] { return dfc.attr("isnull")().attr("any")(); });
                                  });
    // A result below zero means the length lookup raised. An empty column raises ZeroDivisionError
    // only after the count has been attempted.
    Py_ssize_t rows = PyObject_Length(dfc.ptr());
    if (rows < 0) qv::throw_current();
    if (rows == 0) qv::raise(PyExc_ZeroDivisionError, "float division");
    if (d.capped) return py::bool_(false);
    py::int_ n(d.n);
    // Compared through Python, so uni_max and uni_ratio may be any comparable objects. When the
    // ratio test holds, its own result object is returned. Example: 3 distinct values in 100 rows
    // give 3 < 100 and 0.03 < 0.1, so the answer is True.
    py::object few = qv::rich_compare(n, uni_max, Py_LT);
    if (qv::truthy(few)) {
        py::float_ ratio(static_cast<double>(d.n) / static_cast<double>(rows));
        py::object low_ratio = qv::rich_compare(ratio, uni_ratio, Py_LT);
        if (qv::truthy(low_ratio)) return low_ratio;
    }
    if (d.n == 2) return py::bool_(true);
    // Example: 4 distinct values in 20 rows with uni_ratio 0.1 give a ratio of 0.2, which is not
    // below 0.1. The count is not 2, but 4 < 5 and 20 < 30, so the answer is True.
    return py::bool_(d.n < 5 && rows < 30);
}

py::object is_column_categorical(Call &c) {
    using namespace QV_FILE_NS;
    py::handle y = c.arg("y");
    py::object flag = py::bool_(false);
    py::object markers = resolve_markers(c, c.arg("missing_values_reference_list"));
    auto [misslist, word] = whatis_pair(c, y, markers);
    // int_str and char_str columns are categorical. int_num and float_int_num columns go to the
    // unique-count rule, with marker values removed first when whatis_pair found any. Every other
    // word leaves the answer False.
    if (word_is(word, "int_str") || word_is(word, "char_str")) flag = py::bool_(true);
    if (word_is(word, "int_num") || word_is(word, "float_int_num")) {
        if (qv::truthy(misslist))
            flag = unique_count_rule(c, without_markers(c, y, misslist));
        else
            flag = unique_count_rule(c, y);
    }
    return flag;
}

py::object find_categorical_columns(Call &c) { using namespace QV_FILE_NS; return find_columns(c, "is_column_categorical"); }

py::object is_numerical(Call &c) {
    using namespace QV_FILE_NS;
    // The negation of FCplus.is_column_categorical as currently bound; its result is made a strict
    // bool.
    py::object r = is_categorical_call(c, c.arg("y"));
    return py::bool_(!qv::truthy(r));
}

py::object find_numerical_columns(Call &c) { using namespace QV_FILE_NS; return find_columns(c, "is_numerical"); }

py::object is_dataset_for_classification(Call &c) {
    using namespace QV_FILE_NS;
    // X is accepted but not read; only y decides.
    return is_categorical_call(c, c.arg("y"));
}

// The none_found forms answer True when no column meets the condition. The get_ forms list the
// index of every column that does.
py::object is_dataset_preprocessed(Call &c) { using namespace QV_FILE_NS; return none_found(c, Condition::MarkersOrStrings); }
py::object is_dataset_missing(Call &c) { using namespace QV_FILE_NS; return none_found(c, Condition::Markers); }
py::object get_dataset_missing_columns(Call &c) { using namespace QV_FILE_NS; return scan_dataset(c, Condition::Markers, false); }
py::object is_dataset_numeric(Call &c) { using namespace QV_FILE_NS; return none_found(c, Condition::Strings); }
py::object get_dataset_non_numeric_columns(Call &c) { using namespace QV_FILE_NS; return scan_dataset(c, Condition::Strings, false); }

py::object is_column_categorical_mult_cats(Call &c) {
    using namespace QV_FILE_NS;
    py::handle dfc = c.arg("dfc");
    py::object r = is_categorical_call(c, dfc);
    if (!qv::truthy(r)) return r;
    // A cap of 2 is enough, since only "more than 2" matters. The native count stops at 3 distinct
    // values, while the np.unique path counts them all.
    return py::bool_(distinct_count(c, dfc, 2).n > 2);
}

py::object is_column_not_categorical(Call &c) {
    using namespace QV_FILE_NS;
    py::object r = is_categorical_call(c, c.arg("dfc"));
    return py::bool_(!qv::truthy(r));
}

}  // namespace array_kit::fcplus
