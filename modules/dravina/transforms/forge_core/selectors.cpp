// FS1 and FS2 keep the must-keep columns plus the best-ranked others (by
// univariate score or by model importance); FS3 removes listed columns.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "engine_protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"
#include "top_scores.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// ---- the count of further columns ----

enum class KeepRule { Count, Fraction, AboveMean };

// Decided before fit changes anything: a count that is not integral would
// otherwise fail half-way through the picking.
KeepRule keep_rule(py::handle v) {
    // 5 or 1 gives Count, while 5.0 or 2.5 fail __index__ with TypeError; 0.3 gives Fraction; 0 or
    // -2 give AboveMean. A value that cannot be compared with ints raises TypeError.
    py::int_ one(1), zero(0);
    if (qv::compare_bool(v, one, Py_GE)) {
        PyObject *index = PyNumber_Index(v.ptr());
        if (!index) qv::throw_current();
        Py_DECREF(index);
        return KeepRule::Count;
    }
    if (qv::compare_bool(zero, v, Py_LT)) {
        if (qv::compare_bool(v, one, Py_LT)) return KeepRule::Fraction;
    }
    return KeepRule::AboveMean;
}

// Python floats are tested directly; any other score goes through np.isnan, which raises TypeError
// for values it cannot test, such as strings.
bool is_nan_score(Call &c, py::handle score) {
    if (PyFloat_Check(score.ptr())) return std::isnan(PyFloat_AS_DOUBLE(score.ptr()));
    return qv::truthy(c.g("np").attr("isnan")(score));
}

// 0 in place of every NaN score, other scores as they are.
py::list without_nan(Call &c, py::handle scores) {
    // Returns a new list: [0.5, nan, 2.0] gives [0.5, 0, 2.0].
    py::list cleaned;
    for (py::handle s : scores) {
        if (is_nan_score(c, s))
            cleaned.append(py::int_(0));
        else
            cleaned.append(s);
    }
    return cleaned;
}

// k_ from the rule; `scores` are read only by the above-mean rule, and are
// the scores after the NaN clean-up, so that one NaN does not turn the mean
// into NaN and the count into 0.
py::object further_count(Call &c, KeepRule rule, py::handle X, const std::function<py::object()> &scores) {
    py::handle self = c.self();
    py::object v = self.attr("additional_col_count_to_keep");
    // Count returns the stored value itself.
    if (rule == KeepRule::Count) return v;
    if (rule == KeepRule::Fraction) {
        // Fraction: int((width - len(must_keep)) * v), truncated toward zero; 10 columns, 2
        // must-keep and 0.3 give int(2.4) = 2.
        py::object width = X.attr("shape")[py::int_(1)];
        Py_ssize_t n_keep = PyObject_Length(self.attr("cols_ids_must_keep").ptr());
        if (n_keep < 0) qv::throw_current();
        py::int_ kept(n_keep);
        py::object product = (width - kept) * v;
        PyObject *k = PyNumber_Long(product.ptr());
        if (!k) qv::throw_current();
        return py::reinterpret_steal<py::object>(k);
    }
    // AboveMean counts scores strictly above their mean: [1, 2, 6] has mean 3 and gives 1;
    // all-equal scores give 0. The score callback runs only here.
    py::object s = scores();
    py::object mean = c.g("np").attr("mean")(s);
    py::ssize_t above = 0;
    for (py::handle score : s) {
        above += qv::compare_bool(score, mean, Py_GT);
    }
    return py::int_(above);
}

// ---- picking ----

// A score the native picking reads exactly and compares as the interpreter
// does: a float or numpy float64, float32 or float16, a bool, or an int small
// enough to be a double exactly (subclasses may compare otherwise).
struct ScoreTypes {
    PyObject *float64, *float32, *float16;
};

// Python floats and numpy float64 are read directly, float64 being a float subclass; ints and
// bools only when qv::exact_as_double accepts them; float32 and float16 widen to double exactly.
// Anything else returns nullopt.
std::optional<double> machine_score(PyObject *item, const ScoreTypes &types) {
    PyObject *type = reinterpret_cast<PyObject *>(Py_TYPE(item));
    if (PyFloat_CheckExact(item) || type == types.float64) return PyFloat_AS_DOUBLE(item);
    if (PyLong_CheckExact(item) || PyBool_Check(item)) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (overflow || !qv::exact_as_double(v)) return std::nullopt;
        return static_cast<double>(v);
    }
    if (type == types.float32 || type == types.float16) {
        double d = PyFloat_AsDouble(item);
        if (d == -1.0 && PyErr_Occurred()) qv::throw_current();
        return d;
    }
    return std::nullopt;
}

// Exact lists and tuples are read item by item and one unreadable item rejects the whole sequence;
// exact 1-D native-order float64 or float32 arrays are read through a view; every other input,
// float16 arrays included, returns nullopt so the interpreter path is used.
std::optional<std::vector<double>> machine_scores(py::handle scores) {
    py::module_ numpy = qv::import_module("numpy");
    py::object float64 = numpy.attr("float64"), float32 = numpy.attr("float32"), float16 = numpy.attr("float16");
    ScoreTypes types{float64.ptr(), float32.ptr(), float16.ptr()};
    std::vector<double> out;
    if (PyList_CheckExact(scores.ptr()) || PyTuple_CheckExact(scores.ptr())) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(scores.ptr());
        PyObject **items = PySequence_Fast_ITEMS(scores.ptr());
        out.reserve(n);
        for (Py_ssize_t i = 0; i < n; ++i) {
            auto v = machine_score(items[i], types);
            if (!v) return std::nullopt;
            out.push_back(*v);
        }
        return out;
    }
    // An exact ndarray: a subclass (a masked array) may iterate otherwise.
    if (Py_TYPE(scores.ptr()) == reinterpret_cast<PyTypeObject *>(numpy.attr("ndarray").ptr())) {
        qv::ArrayView view(scores);
        char kind = qv::dtype_kind(scores);
        int itemsize = py::cast<int>(scores.attr("dtype").attr("itemsize"));
        bool native = qv::native_byte_order(py::reinterpret_borrow<py::array>(scores).dtype());
        if (view.ndim() != 1 || kind != 'f' || !native || (itemsize != 8 && itemsize != 4)) return std::nullopt;
        out.reserve(view.size());
        for (py::ssize_t i = 0; i < view.size(); ++i)
            out.push_back(itemsize == 8 ? view.val1<double>(i) : static_cast<double>(view.val1<float>(i)));
        return out;
    }
    return std::nullopt;
}

// -inf, the mark for a slot already taken.
py::object minus_inf(Call &c) {
    PyObject *r = PyNumber_Negative(c.g("np").attr("inf").ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

// Position a list item assignment `working[ind] = ...` writes, with the
// list's own errors (negative from the end, IndexError past it, TypeError for
// non-integers).
py::ssize_t assigned_position(py::handle working, py::handle ind, py::handle value) {
    // Negative ids count from the end: for a list of 5, ind -1 gives position 4.
    if (PyObject_SetItem(working.ptr(), ind.ptr(), value.ptr()) < 0) qv::throw_current();
    py::ssize_t at = PyNumber_AsSsize_t(ind.ptr(), PyExc_IndexError);
    if (at == -1 && PyErr_Occurred()) qv::throw_current();
    return at < 0 ? at + PyList_GET_SIZE(working.ptr()) : at;
}

// Must-keep ids are appended first in their given order and their slots marked -inf; then up to k_
// further positions are added, highest score first, and the list is sorted. The result is
// cols_to_keep_final_, bound before filling; the method returns None.
py::object find_k_top_indices(Call &c) {
    py::handle self = c.self(), fs_scores = c.arg("fs_scores");
    // The native picking gives the positions max() would, for scores it reads
    // exactly as the interpreter compares them (machine_scores); the
    // must-keep entries still go through a list assignment for its errors.
    std::optional<std::vector<double>> values = machine_scores(fs_scores);
    py::list working;
    if (values) {
        // Slots of None the length of the scores, so the must-keep assignments raise exactly as on
        // a copied list.
        PyObject *slots = PyList_New(static_cast<Py_ssize_t>(values->size()));
        if (!slots) qv::throw_current();
        for (size_t i = 0; i < values->size(); ++i) {
            Py_INCREF(Py_None);
            PyList_SET_ITEM(slots, i, Py_None);
        }
        working = py::reinterpret_steal<py::list>(slots);
    } else {
        PyObject *copy = PySequence_List(fs_scores.ptr());
        if (!copy) qv::throw_current();
        working = py::reinterpret_steal<py::list>(copy);
    }
    py::list kept;
    self.attr("cols_to_keep_final_") = kept;
    py::object must_keep = self.attr("cols_ids_must_keep");
    py::object taken = minus_inf(c);
    Py_ssize_t n_keep = PyObject_Length(must_keep.ptr());
    if (n_keep < 0) qv::throw_current();
    for (Py_ssize_t i = 0; i < n_keep; ++i) {
        py::object ind = must_keep[py::int_(i)];
        kept.append(ind);
        py::ssize_t at = assigned_position(working, ind, taken);
        // -HUGE_VAL is -inf, the same mark the interpreter path compares with.
        if (values) (*values)[at] = -HUGE_VAL;
    }
    py::object k = self.attr("k_");
    // k_ must support __index__ here, as range(k) needs in the other path; a float k_ raises
    // TypeError.
    if (values && !values->empty()) {
        PyObject *count = PyNumber_Index(k.ptr());
        if (!count) qv::throw_current();
        py::object held = py::reinterpret_steal<py::object>(count);
        int overflow = 0;
        long long picks = PyLong_AsLongLongAndOverflow(count, &overflow);
        // An out-of-range k_ is clamped: too large becomes more than the number of scores, too
        // negative becomes 0.
        if (overflow) picks = overflow > 0 ? static_cast<long long>(values->size()) + 1 : 0;
        // Ascending: the final sort of the kept list has little left to do.
        for (std::int64_t at : pick_top_scores(std::move(*values), picks)) kept.append(py::int_(at));
    } else {
        if (values) working = py::list();  // empty: max() raises its own error
        py::object by_score = c.g("operator").attr("itemgetter")(1);
        py::object max = c.g("max"), enumerate = c.g("enumerate");
        // Interpreter path: each pass takes the first position of the highest score via max over
        // enumerate. Scores [0.2, 0.9, 0.5], must-keep [0], k_ 1: working is [-inf, 0.9, 0.5], so
        // 1 is added and kept becomes [0, 1]. A k_ of 0 or less adds nothing.
        for (py::handle pick : c.g("range")(0, k)) {
            (void)pick;
            py::object best = max(enumerate(working), py::arg("key") = by_score);
            py::object at = best[py::int_(0)], score = best[py::int_(1)];
            // Stops once only taken slots remain, so a k_ above the count of free columns ends
            // early; a real score of -inf also counts as taken.
            if (qv::eq(score, taken)) break;
            kept.append(at);
            working[at] = taken;
        }
    }
    // Sorted ascending; a must-keep id listed twice stays twice.
    kept.attr("sort")();
    return py::none();
}

// ---- FS1 / FS2 ----

py::object selector_init(Call &c, const char *prefix, const char *name) {
    // long_name and uid share one uid string with the given prefix; additional_col_count_to_keep
    // is checked only at fit, by keep_rule.
    py::handle self = c.self();
    c.super_attr("__init__")();
    self.attr("long_name") = uid_text(c, prefix);
    self.attr("uid") = self.attr("long_name");
    self.attr("name") = py::str(name);
    self.attr("additional_col_count_to_keep") = c.arg("additional_col_count_to_keep");
    self.attr("cols_ids_must_keep") = c.arg("cols_ids_must_keep");
    self.attr("ptype") = c.arg("ptype");
    return py::none();
}

py::object fs1_init(Call &c) { return selector_init(c, "FS1-", "FS1"); }

py::object fs2_init(Call &c) {
    selector_init(c, "FS2-", "FS2");
    // FS2 also keeps eval_algo, a class or an estimator instance.
    c.self().attr("eval_algo") = c.arg("eval_algo");
    return py::none();
}

py::object fs1_fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X"), y = c.arg("y");
    KeepRule rule = keep_rule(self.attr("additional_col_count_to_keep"));
    // Any ptype other than "classification" scores with f_regression; k='all' keeps every score.
    bool classification = qv::eq(self.attr("ptype"), py::str("classification"));
    py::object score_func = c.g(classification ? "f_classif" : "f_regression");
    py::object selector = c.g("SelectKBest")(score_func, py::arg("k") = "all");
    py::object fitted = selector.attr("fit")(X, y);
    // The selector itself is used when fit returns None.
    if (!fitted.is_none()) selector = fitted;
    py::object scores = selector.attr("scores_");
    // NaN scores are replaced on the selector, so both the count and the picks read the cleaned
    // list.
    if (qv::truthy(c.g("np").attr("isnan")(scores).attr("any")())) selector.attr("scores_") = without_nan(c, scores);
    self.attr("k_") = further_count(c, rule, X, [&] { return py::object(selector.attr("scores_")); });
    self.attr("find_k_top_indices")(selector.attr("scores_"));
    return py::reinterpret_borrow<py::object>(self);
}

py::object fs2_fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X"), y = c.arg("y");
    KeepRule rule = keep_rule(self.attr("additional_col_count_to_keep"));
    py::object eval_algo = self.attr("eval_algo");
    // A class is built with random_state=7; an instance is deep-copied, so the caller's estimator
    // is not fitted.
    if (qv::truthy(c.g("inspect").attr("isclass")(eval_algo)))
        self.attr("eval_algo_") = eval_algo(py::arg("random_state") = 7);
    else
        self.attr("eval_algo_") = c.g("copy").attr("deepcopy")(eval_algo);
    self.attr("eval_algo_").attr("fit")(X, y);
    // The fitted estimator is deep-copied again and that copy replaces it unless deepcopy returns
    // None.
    py::object copied = c.g("copy").attr("deepcopy")(self.attr("eval_algo_"));
    if (!copied.is_none()) self.attr("eval_algo_") = copied;
    self.attr("k_") = further_count(
        c, rule, X, [&] { return py::object(without_nan(c, self.attr("eval_algo_").attr("feature_importances_"))); });
    self.attr("find_k_top_indices")(self.attr("eval_algo_").attr("feature_importances_"));
    // The fitted estimator is removed once the picks are made; only k_ and cols_to_keep_final_
    // remain from fit.
    if (PyObject_DelAttrString(self.ptr(), "eval_algo_") < 0) qv::throw_current();
    return py::reinterpret_borrow<py::object>(self);
}

// Selects cols_to_keep_final_ from X; on an error of the exception family it logs the error with
// its traceback, the kept ids and the column count of X, then re-raises the original error. Other
// errors pass unlogged.
py::object selector_transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    try {
        return select_columns(X, self.attr("cols_to_keep_final_"));
    } catch (py::error_already_set &e) {
        py::object caught = e.value();
        if (!qv::is_exception_family(caught)) throw;
        while_handling(caught, [&] {
            py::object logger = c.g("logger");
            logger.attr("error")("Error in executing FS", py::arg("exc_info") = caught);
            logger.attr("debug")(py::str("columns to keep") + qv::str(self.attr("cols_to_keep_final_")));
            logger.attr("debug")(py::str("# of columns in df : ") + qv::str(X.attr("shape")[py::int_(1)]));
        });
        throw;
    }
}

// ---- FS3 ----

py::object fs3_init(Call &c) {
    c.super_attr("__init__")();
    // Column ids are stored as given; fit returns self and reads nothing.
    c.self().attr("colids_to_remove") = c.arg("colids_to_remove");
    return py::none();
}

py::object returns_self(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

// Builds [0, ..., width-1] and removes each id once: width 4 and ids [1, 3] give [0, 2]. An id
// outside the range, or one listed twice, makes list.remove raise ValueError.
py::object fs3_transform(Call &c) {
    py::handle X = c.arg("X");
    py::object positions = c.g("list")(c.g("range")(X.attr("shape")[py::int_(1)]));
    for (py::handle id : c.g("list")(c.self().attr("colids_to_remove"))) positions.attr("remove")(id);
    return select_columns(X, positions);
}

}}  // namespace

void build_FS1(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // FS1 and FS2 share find_k_top_indices and selector_transform; they differ in __init__ and
    // fit.
    mod.cls("FS1", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "cols_ids_must_keep", "additional_col_count_to_keep", "ptype"}, fs1_init)
        .method("fit", {"self", "X", "y"}, fs1_fit)
        .method("find_k_top_indices", {"self", "fs_scores"}, find_k_top_indices)
        .method("transform", {"self", "X", qv::arg("n_jobs", py::int_(1))}, selector_transform)
        .finish();
}

void build_FS2(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("FS2", {mod.get("DravinaTransformer")})
        .attr("score_percentile_threshold", py::int_(10))
        .method("__init__", {"self", "cols_ids_must_keep", "additional_col_count_to_keep", "ptype", "eval_algo"},
                fs2_init)
        .method("fit", {"self", "X", "y"}, fs2_fit)
        .method("find_k_top_indices", {"self", "fs_scores"}, find_k_top_indices)
        .method("transform", {"self", "X", qv::arg("n_jobs", py::int_(1))}, selector_transform)
        .finish();
}

void build_FS3(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // FS3's transform takes no n_jobs, unlike FS1 and FS2.
    mod.cls("FS3", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "colids_to_remove"}, fs3_init)
        .method("fit", {"self", "X", "y"}, returns_self)
        .method("transform", {"self", "X"}, fs3_transform)
        .finish();
}

}  // namespace forge_core
