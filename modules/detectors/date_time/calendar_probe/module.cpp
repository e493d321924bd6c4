// quarvel_libs.detectors.date_time.calendar_probe: DateDatasetDetector finds
// the columns of a data matrix that hold dates.
#include "qv/arg_checks.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/compat_pandas_dates.hpp"
#include "qv/date_parts.hpp"
#include "qv/exact_str.hpp"
#include "qv/position_table.hpp"
#include "qv/qv.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::arg;
using qv::Call;

constexpr const char *kDetectorDoc =
    "DateDatasetDetector class for detecting columns with date.\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    X: np.ndarray, required\n"
    "\n"
    "    y: np.ndarray, required\n"
    "\n"
    "    column_headers_list: list, optional\n"
    "        List with column names (strings).\n"
    "\n"
    "    missing_values_reference_list: list, optional\n"
    "        List with missing values.\n"
    "    ";

// X.ndim == 1, as a truth value.
bool one_dimensional(py::handle X) { return qv::eq(X.attr("ndim"), py::int_(1)); }

py::object init(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    self.attr("missing_values_reference_list") =
        c.g("setValueOrDefault")(c.arg("missing_values_reference_list"), c.g("global_missing_values_reference_list"));
    py::handle headers = c.arg("column_headers_list");
    if (headers.is_none()) {
        py::object n = one_dimensional(X) ? py::object(py::int_(1)) : py::object(X.attr("shape")[py::int_(1)]);
        self.attr("column_headers_list") = py::list(qv::builtin("range")(n));
    } else {
        self.attr("column_headers_list") = headers;
    }
    self.attr("X") = X;
    self.attr("y") = c.arg("y");
    self.attr("flag") = py::bool_(false);
    self.attr("date_columns_indices") = py::list();
    self.attr("num_columns") = one_dimensional(X) ? py::object(py::int_(1)) : py::object(X.attr("shape")[py::int_(1)]);
    self.attr("num_rows") = X.attr("shape")[py::int_(0)];
    return py::none();
}

py::object get_date_columns_indices(Call &c) { return c.self().attr("date_columns_indices"); }

py::object get_date_columns(Call &c) {
    py::handle self = c.self();
    py::object X = self.attr("X"), indices = self.attr("date_columns_indices");
    if (one_dimensional(X)) return qv::truthy(indices) ? X : py::object(py::none());
    py::object all_rows = qv::full_slice();
    return X[py::make_tuple(all_rows, indices)];
}

// A one-dimensional array as it is, the first column of a two-dimensional one
// with one column; None otherwise (nothing read() reads natively).
py::object first_column(py::handle X) {
    if (!qv::is_object_array(X)) return py::none();
    py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() == 1) return a;
    if (a.ndim() != 2 || a.shape(1) != 1) return py::none();
    return X[py::make_tuple(qv::full_slice(), py::int_(0))];
}

// The string-date test as array_kit made it, not a rebound one.
const qv::BoundNames kStringDateNames{"FCplus.is_column_string_in_datetime_format"};

// FCplus.is_column_string_in_datetime_format(pd.DataFrame(column)[0]). The
// column of an object array (or the one column of a one-column matrix, the
// frame's column 0) becomes a Series of the same values, of dtype object or
// pandas' string dtype (which the test reads as object), and the test
// converts it as read() does: a column that read() reads natively converts,
// so the test, when it is array_kit's own, answers True without being run.
bool string_date_test(const Call &c, py::handle column) {
    py::object fcplus = c.g("FCplus"), pd = c.g("pd");
    if (kStringDateNames.intact(c) && qv::dates::reads_natively(pd, first_column(column)))
        return true;
    py::object series = pd.attr("DataFrame")(column)[py::int_(0)];
    return qv::truthy(fcplus.attr("is_column_string_in_datetime_format")(series));
}

const qv::BoundNames kFlagFirstNames{{"numpy_whatis", "pd", "pd.DataFrame"}, {&kStringDateNames}};

// Whether the string-date test runs without a trace on the column: numbers
// of a numeric array never reach pandas' date parser, and pandas parses
// numbers of an object column (no text among them) without a warning. Texts
// may warn (a guessed day-first format, numbers after a guessed format).
bool test_is_silent(py::handle column) {
    if (!qv::is_exact_ndarray(column)) return false;
    const char kind = qv::dtype_kind(column);
    if (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f') return true;
    if (kind != 'O') return false;
    auto number = [](PyObject *o) {
        return !o || o == Py_None || PyBool_Check(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o);
    };
    qv::ArrayView view(column);
    if (view.ndim() == 1) {  // the usual column: stop at its first text
        for (py::ssize_t i = 0; i < view.size(); ++i)
            if (!number(view.obj1(i))) return false;
        return true;
    }
    bool numbers = true;
    view.for_each_ptr([&](char *p) { numbers = numbers && number(qv::ArrayView::object_at(p)); });
    return numbers;
}

constexpr const char *kArrayKit = "quarvel_libs.utils.array_kit";
constexpr const char *kColumnChecks = "quarvel_libs.utils.column_checks";

// `name` of a module the test reaches below FCplus still holds what it held
// when this module loaded.
bool unchanged_below(const Call &c, const char *module, const char *name) {
    py::object loaded = qv::module_at_load(c, module);
    if (loaded.is_none()) return false;
    py::object now = qv::attr_or_empty(loaded, name);
    return now && qv::is_bound_at_load(c, (std::string(module) + "." + name).c_str(), now);
}

// The test as the steps run it: FCplus's, array_kit's column checks, and
// their pandas.
bool test_unchanged(const Call &c) {
    return kFlagFirstNames.intact(c) && unchanged_below(c, kArrayKit, "_checks") &&
           py::object(qv::module_at_load(c, kArrayKit).attr("_checks")).is(qv::module_at_load(c, kColumnChecks)) &&
           unchanged_below(c, kColumnChecks, "is_string_in_datetime_format") &&
           unchanged_below(c, kColumnChecks, "pd");
}

// The string-date test of a column asked of its distinct texts instead. The
// test converts pd.DataFrame(column)[0], a Series of the column's values
// (pandas' string dtype on pandas 3, object on pandas 2, alike for both
// columns, since both hold texts only), with pd.to_datetime. When pandas'
// should_cache accepts the column and it repeats a text, to_datetime first
// converts unique(values): the distinct texts in order of first appearance,
// compared by value, which is what this column holds; given a Series without
// repeats, to_datetime converts its values with that very call and nothing
// else. Whatever that conversion raises or warns, both runs raise or warn
// alike; the utc=True retry and the mixed-offset reread go through the same
// cache, and the answer is not needed here. So the test runs on a column of a
// few texts instead of converting all rows. nullopt: not a one-dimensional
// exact object array of exact strs, a name rebound since load, or pandas
// would not cache. A one-column matrix gives its column, as the frame does.
std::optional<py::array> distinct_texts_for_the_test(const Call &c, py::handle X) {
    if (!qv::is_exact_ndarray(X) || qv::dtype_kind(X) != 'O') return std::nullopt;
    py::object column = first_column(X);
    if (column.is_none() || !test_unchanged(c)) return std::nullopt;
    std::optional<bool> cached = qv::compat::to_datetime_would_cache(column);
    if (!cached || !*cached) return std::nullopt;
    qv::ArrayView view(column);
    // Exact strs: hashing and comparing run no Python code, so the slots stay.
    std::vector<py::object> texts;  // held: making the result may run a collection
    qv::ExactStrSet distinct;
    auto add = [&](PyObject *value) {
        if (!PyUnicode_CheckExact(value)) return false;
        if (distinct.insert(value).second) texts.push_back(py::reinterpret_borrow<py::object>(value));
        return true;
    };
    // A label column repeats a few objects: an address met lately is found in
    // a small direct-mapped cache before the table of every address met.
    constexpr size_t kCache = 256;
    std::uintptr_t recent[kCache] = {};
    qv::PositionTable seen(64);
    for (py::ssize_t i = 0; i < view.size(); ++i) {
        PyObject *value = view.obj1(i);
        const auto address = reinterpret_cast<std::uintptr_t>(value);
        std::uintptr_t &last = recent[((address >> 4) ^ (address >> 12)) & (kCache - 1)];
        if (last == address) continue;
        last = address;
        if (seen.find_or_add(address, i) != i) continue;
        if (!add(value)) return std::nullopt;
    }
    if (static_cast<py::ssize_t>(texts.size()) >= view.size()) return std::nullopt;
    py::array result = qv::new_object_array({static_cast<py::ssize_t>(texts.size())});
    char *slot = static_cast<char *>(result.mutable_data());
    for (const py::object &text : texts) {
        qv::store_object(slot, text.ptr());
        slot += sizeof(PyObject *);
    }
    return result;
}

py::object detect(Call &c) {
    py::handle self = c.self();
    qv::log_debug(c, [] { return py::str("DateDatasetDetector: Starting detection of columns with date values"); });
    py::object X = self.attr("X");
    const py::ssize_t n = py::cast<py::ssize_t>(self.attr("num_columns"));
    py::object all_rows = qv::full_slice();
    for (py::ssize_t j = 0; j < n; ++j) {
        py::object column = n == 1 ? X : py::object(X[py::make_tuple(all_rows, j)]);
        py::object stats = qv::unpack(c.g("numpy_whatis")(column, self.attr("missing_values_reference_list"),
                                                          py::arg("return_stats_flag") = true),
                                      3)[2];
        // A date column passes both tests. While both and the frame are pandas'
        // and array_kit's own, the frame and the string-date test have no effect
        // but the answer and the statistics always hold the flag, so the cheap
        // flag may be looked up first to spare the whole-column conversion;
        // otherwise the test runs first, as written.
        if (kFlagFirstNames.intact(c)) {
            if (!qv::truthy(stats[py::str("datetime_column_flag")])) {
                // The answer is settled, but not what the test would emit.
                if (!test_is_silent(column)) {
                    std::optional<py::array> texts = distinct_texts_for_the_test(c, column);
                    string_date_test(c, texts ? py::handle(*texts) : py::handle(column));
                }
                continue;
            }
            if (!string_date_test(c, column)) continue;
        } else {
            if (!string_date_test(c, column)) continue;
            if (!qv::truthy(stats[py::str("datetime_column_flag")])) continue;
        }
        self.attr("flag") = py::bool_(true);
        self.attr("date_columns_indices").attr("append")(py::int_(j));
    }
    qv::log_debug(c, [] { return py::str("DateDatasetDetector: Ending detection of columns with date values"); });
    return self.attr("flag");
}

}}  // namespace

QV_MODULE(calendar_probe, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import("logging");
    mod.from_import("typing", {"List"});
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("quarvel_libs.utils.array_kit",
                    {"FCplus", "global_missing_values_reference_list", "numpy_whatis", "setValueOrDefault"});
    mod.from_import("quarvel_libs.detectors.lean_probe", {"LeanProbe"});
    mod.set("logger", qv::package_logger());

    py::object ndarray = mod.get("np").attr("ndarray");
    py::object int_list = mod.get("List")[qv::builtin("int")];
    mod.cls("DateDatasetDetector", {mod.get("LeanProbe")})
        .doc(kDetectorDoc)
        .method("__init__",
                {"self", arg("X").annotate(ndarray), arg("y", py::none()).annotate(ndarray),
                 arg("column_headers_list", py::none()), arg("missing_values_reference_list", py::none())},
                init)
        .method("get_date_columns_indices", {"self"}, get_date_columns_indices,
                "Returns columns indices where date was found.")
        .returns(int_list)
        .method("get_date_columns", {"self"}, get_date_columns, "Returns columns where date was found.")
        .returns(ndarray)
        .method("detect", {"self"}, detect,
                "Find out which columns are date columns. Returns True if date column is detected otherwise "
                "returns False.")
        .returns(qv::builtin("bool"))
        .finish();
    qv::record_bound_at_load(mod, {kArrayKit, kColumnChecks});
}
