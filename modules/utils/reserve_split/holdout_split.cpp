// make_holdout_split: stratified holdout with class checks, a retry without
// stratification and a doubling holdout share; a plain split otherwise.
#include <optional>
#include <string>

#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/dtypes.hpp"

#include "qv/compat_holdout.hpp"
#include "reserve_split.hpp"

namespace reserve_split {

namespace { namespace QV_FILE_NS {

constexpr const char *kFairModule = "pellor.lib.torvik.util";
constexpr const char *kFairName = "fair_stratified_train_test_split";

// x_train, x_holdout, y_train, y_holdout, train_indices, holdout_indices;
// the positions may still be arrays and x's parts still to be taken (the
// fast path below), made what the splitter gives when returned.
struct SplitParts {
    std::vector<py::object> part;
    bool positions_are_arrays = false;
    py::object rows_of;  // x, when its parts are taken on demand

    SplitParts(std::vector<py::object> parts) : part(std::move(parts)) {}  // NOLINT: a plain split's six parts
    py::object &operator[](size_t i) { return part[i]; }
    py::object positions(size_t i) const {
        return positions_are_arrays ? py::object(part[i].attr("tolist")()) : part[i];
    }
    // x_train (0) or x_holdout (1).
    py::object x_part(size_t i) const {
        if (!rows_of) return part[i];
        return rows_of.attr("take")(part[i + 4], py::arg("axis") = 0);
    }
};

py::object row_positions(py::handle x) { return qv::builtin("range")(py::len(x)); }

// scikit-learn's splitter itself, not a stand-in bound in its place.
bool is_library_splitter(py::handle splitter) {
    return splitter.ptr() == qv::import_module("sklearn.model_selection").attr("train_test_split").ptr();
}

// x's rows can be taken by position, as scikit-learn's x[positions, ...]
// takes them: an exact C-ordered ndarray of at least one dimension, while
// scikit-learn indexes with numpy itself (no array API dispatch).
bool rows_taken_by_position(py::handle x) {
    if (!qv::is_exact_ndarray(x)) return false;
    py::array a = py::reinterpret_borrow<py::array>(x);
    if (a.ndim() < 1 || !(a.flags() & py::array::c_style)) return false;
    py::object config = qv::import_module("sklearn").attr("get_config")();
    return !qv::truthy(config[py::str("array_api_dispatch")]);
}

// train_test_split(x, y, range(len(x)), **keywords) as six parts.
// scikit-learn draws the split from the row count of the first array (and
// the strata) alone, checks that all arrays have the same row count, and then
// indexes each array on its own. A range is indexed element by element into a
// list of its ints, an arange into an array of the same ints, whose tolist()
// is that list. For an x whose rows are taken by position, arange(len(x))
// stands in for x as well: the same row counts, hence the same draws and the
// same errors, and positions that are the rows' own; x's parts are then
// x.take(positions, axis=0), the new C-ordered array of those rows that
// x[positions, ...] gives, made only when asked for. Only the time differs.
SplitParts split_rows(Call &c, py::handle x, const py::kwargs &keywords) {
    py::object splitter = c.g("train_test_split");
    if (!is_library_splitter(splitter)) return unpack(splitter(x, c.arg("y"), row_positions(x), **keywords), 6);
    py::object positions = qv::import_module("numpy").attr("arange")(py::len(x));
    const bool by_position = rows_taken_by_position(x);
    SplitParts parts = unpack(splitter(by_position ? positions : py::reinterpret_borrow<py::object>(x), c.arg("y"),
                                       positions, **keywords),
                              6);
    parts.positions_are_arrays = true;
    if (by_position) parts.rows_of = py::reinterpret_borrow<py::object>(x);
    return parts;
}

// from pellor.lib.torvik.util import fair_stratified_train_test_split
py::object import_fair_split() { return qv::import_from(kFairModule, kFairName); }

SplitParts stratified_attempt(Call &c, py::handle fairness_info, py::handle test_size) {
    py::handle x = c.arg("x"), y = c.arg("y"), random_state = c.arg("random_state");
    if (!fairness_info.is_none()) {
        py::object fair_split = import_fair_split();
        py::object positions = row_positions(x);  // positional arguments are built before the keywords
        return unpack(fair_split(x, y, positions,
                                 py::arg("favorable_labels") = fairness_info[py::str("favorable_labels")],
                                 py::arg("protected_attributes") = fairness_info[py::str("protected_attributes")],
                                 py::arg("test_size") = test_size, py::arg("random_state") = random_state),
                      6);
    }
    py::kwargs keywords;
    keywords["test_size"] = test_size;
    keywords["random_state"] = random_state;
    keywords["stratify"] = y;
    keywords["shuffle"] = true;
    return split_rows(c, x, keywords);
}

SplitParts unstratified_retry(Call &c, py::handle test_size) {
    py::kwargs keywords;
    keywords["test_size"] = test_size;
    keywords["random_state"] = c.arg("random_state");
    keywords["stratify"] = py::none();
    keywords["shuffle"] = true;
    return split_rows(c, c.arg("x"), keywords);
}

[[noreturn]] void raise_caused_by(const char *message, py::handle cause) {
    py::object error = py::reinterpret_borrow<py::object>(PyExc_ValueError)(py::str(message));
    PyException_SetCause(error.ptr(), py::reinterpret_borrow<py::object>(cause).release().ptr());
    PyException_SetContext(error.ptr(), py::reinterpret_borrow<py::object>(cause).release().ptr());
    qv::reraise(error);
}

SplitParts attempt_with_recovery(Call &c, py::handle fairness_info, py::handle test_size) {
    try {
        return stratified_attempt(c, fairness_info, test_size);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        const std::string message = qv::to_std(qv::str(e.value()));
        if (message.find("test_size") != std::string::npos &&
            message.find("should be greater or equal to the number of classes") != std::string::npos)
            raise_caused_by("The number of classes is greater than the number of rows reserved as holdout data. "
                            "To resolve this, either increase the proportion of the holdout data, or increase the "
                            "size of the data set.",
                            e.value());
        if (qv::compat::is_too_few_members_message(message)) return unstratified_retry(c, test_size);
        throw;
    }
}

// len(np.unique(part)) > 1 for a one-dimensional numeric array, without the
// sort: np.unique counts values equal under == once and every NaN once, so a
// second class exists exactly when some element differs from the first that
// way. nullopt for anything else.
std::optional<bool> numeric_second_class(py::handle part) {
    if (!qv::is_exact_ndarray(part)) return std::nullopt;
    py::array a = py::reinterpret_borrow<py::array>(part);
    if (a.ndim() != 1 || !qv::native_byte_order(a.dtype())) return std::nullopt;
    qv::ArrayView view(part);
    bool found = false;
    const bool numeric = qv::visit_number_dtype(a.dtype().kind(), static_cast<long>(a.itemsize()), [&](auto zero) {
        using T = decltype(zero);
        const py::ssize_t n = view.shape(0);
        if (n == 0) return true;
        const T first = view.val1<T>(0);
        for (py::ssize_t i = 1; i < n && !found; ++i) {
            const T v = view.val1<T>(i);
            found = !(v == first || (v != v && first != first));  // NOLINT: NaN test
        }
        return true;
    });
    if (!numeric) return std::nullopt;
    return found;
}

const qv::BoundNames kClassCountNames{"np.unique"};

bool more_than_one_class(Call &c, py::handle part) {
    if (kClassCountNames.intact(c))
        if (std::optional<bool> answer = numeric_second_class(part)) return *answer;
    return py::len(c.g("np").attr("unique")(part)) > 1;
}

SplitParts classification_split(Call &c, double share) {
    py::handle fairness_info = c.arg("fairness_info");
    for (;;) {
        SplitParts parts = attempt_with_recovery(c, fairness_info, py::float_(share));
        if (more_than_one_class(c, parts[2]) && more_than_one_class(c, parts[3])) return parts;
        if (!(share < 0.5)) qv::raise(PyExc_ValueError, "Label distribution is too imbalanced to generate a holdout set");
        share *= 2;
    }
}

SplitParts plain_split(Call &c, double share) {
    py::kwargs keywords;
    keywords["test_size"] = py::float_(share);
    keywords["random_state"] = c.arg("random_state");
    keywords["shuffle"] = py::bool_(!qv::truthy(c.arg("time_ordered_data")));
    return split_rows(c, c.arg("x"), keywords);
}

bool is_classification(py::handle learning_type) {
    if (learning_type.is_none()) return false;
    for (const char *kind : {"classification", "binary", "multiclass"})
        if (PyUnicode_CompareWithASCIIString(learning_type.ptr(), kind) == 0) return true;
    return false;
}

}}  // namespace

py::object make_holdout_split(Call &c) {
    using namespace QV_FILE_NS;
    py::handle learning_type = c.arg("learning_type");
    check_argument_type(learning_type, "learning_type", &PyUnicode_Type);
    const double share = PyFloat_AsDouble(c.arg("test_size").ptr());
    if (share == -1.0 && PyErr_Occurred()) qv::throw_current();

    SplitParts p = is_classification(learning_type) ? classification_split(c, share) : plain_split(c, share);
    if (qv::truthy(c.arg("return_only_holdout"))) return py::make_tuple(p.x_part(1), p[3], p.positions(5));
    return py::make_tuple(p.x_part(0), p.x_part(1), p[2], p[3], p.positions(4), p.positions(5));
}

}  // namespace reserve_split
