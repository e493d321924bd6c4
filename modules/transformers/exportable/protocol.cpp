// The steps each class's fit and transform are built from. Every class
// spells its own sequence of these steps (which ones, in which order): the
// sequences differ on purpose, and each is part of that class's behaviour, so
// a tidy-up must not merge or reorder them.
#include "protocol.hpp"

#include "qv/compat.hpp"

namespace exportable {

// Returns at once when Call::asserts_enabled() is false; otherwise X.ndim is compared with 2 by
// Python equality, and a mismatch raises a bare AssertionError with no message.
void assert_2d(py::handle X) {
    if (!Call::asserts_enabled()) return;
    if (!qv::eq(X.attr("ndim"), py::int_(2))) qv::raise(PyExc_AssertionError);
}

// Sparse input is accepted, NaN is allowed but infinity is not, dtype None keeps the input's own
// dtype, and at least one row and one column are required. Any failure raises out of check_array,
// before the caller logs anything.
void validate_input(const Call &c, py::handle X) {
    py::dict kw;
    kw["accept_sparse"] = py::bool_(true);
    kw["ensure_all_finite"] = py::str("allow-nan");
    kw["dtype"] = py::none();
    kw["ensure_min_samples"] = py::int_(1);
    kw["ensure_min_features"] = py::int_(1);
    c.g("check_array")(X, **kw);
}

// The true flag is the reset case that stores the width; check_n_features below passes false to
// compare with the stored width instead.
void record_n_features(py::handle self, py::handle X) { qv::compat::check_n_features(self, X, true); }

// c[1] is X and y is never read. Returning self lets fit(...).transform(...) chain as in
// scikit-learn.
py::object fit_recording_features(Call &c) {
    record_n_features(c.self(), c[1]);
    return py::reinterpret_borrow<py::object>(c.self());
}

// An object that was never fitted has no n_features_in_, so its transform skips the width check
// instead of failing.
void check_n_features(py::handle self, py::handle X) {
    if (has_attr(self, "n_features_in_")) qv::compat::check_n_features(self, X, false);
}

// reshape(rows, -1) folds every trailing dimension into one: shape (4, 3, 2) gives "4x6", and a
// 1-d array of 5 gives reshape(5, -1) with shape (5, 1), so "5x1".
std::string shape_text(py::handle A) {
    py::object rows = A.attr("shape")[py::int_(0)];
    py::object cols = A.attr("reshape")(rows, -1).attr("shape")[py::int_(1)];
    return qv::to_std(qv::str(rows)) + "x" + qv::to_std(qv::str(cols));
}

// head_ is built even while debug is off, because end() reads the switch again and may still need
// it.
Span::Span(const Call &c, const char *class_name, const char *method, py::handle X, ShapeText shape)
    : c_(c), head_(std::string(class_name) + ": Ending " + method + "("), shape_(shape) {
    // Returning here leaves start_time_ empty, which end() treats as untimed.
    if (!qv::truthy(c.g("debug"))) return;
    std::string text = std::string(class_name) + ": Starting " + method + "(" + shape(X) + ")";
    c.g("logger").attr("debug")(text);
    if (qv::truthy(c.g("debug_timings"))) start_time_ = c.g("time")();
}

// Both switches are read again at the end: if debug has been switched off since the start, no end
// message is written even though the start one was.
void Span::end(py::handle measured, const char *close) {
    if (!qv::truthy(c_.g("debug"))) return;
    std::string text;
    // A clock switched on after the start message has no start time: untimed.
    if (qv::truthy(c_.g("debug_timings")) && start_time_) {
        // Both readings come from the module's `time` callable, and the difference is a Python
        // subtraction.
        py::object elapsed = c_.g("time")() - start_time_;
        // The timed message always closes with "), elapsed_time (s): ", whatever `close` is.
        text = head_ + shape_(measured) + "), elapsed_time (s): " + qv::to_std(qv::str(elapsed));
    } else {
        // `close` is ")" by default; NumpyReplaceUnknownValues passes ")\n".
        text = head_ + shape_(measured) + close;
    }
    c_.g("logger").attr("debug")(text);
}

// The same start text that Span writes, but the clock is never read.
void start_message(const Call &c, const char *class_name, const char *method, py::handle X) {
    if (!qv::truthy(c.g("debug"))) return;
    c.g("logger").attr("debug")(std::string(class_name) + ": Starting " + method + "(" + shape_text(X) + ")");
}

void untimed_end_message(const Call &c, const char *class_name, const char *method, py::handle measured) {
    if (!qv::truthy(c.g("debug"))) return;
    c.g("logger").attr("debug")(std::string(class_name) + ": Ending " + method + "(" + shape_text(measured) + ")");
}

namespace { namespace QV_FILE_NS {
// PyObject_Format with an empty spec is format(value, ""). A NULL result means a Python exception
// is set, and it is rethrown as a C++ exception.
py::object formatted(py::handle value) {
    PyObject *text = PyObject_Format(value.ptr(), py::str("").ptr());
    if (!text) qv::throw_current();
    return py::reinterpret_steal<py::object>(text);
}
}}  // namespace

// The name comes from the instance's class, so a subclass logs its own name. Example:
// "Foo.transform([1 2])->[3 4]".
void return_trace(const Call &c, py::handle X, py::handle Y) {
    using namespace QV_FILE_NS;
    if (!qv::truthy(c.g("debug_transform_return"))) return;
    py::list pieces;
    pieces.append(formatted(c.self().attr("__class__").attr("__name__")));
    pieces.append(py::str(".transform("));
    pieces.append(formatted(X));
    pieces.append(py::str(")->"));
    pieces.append(formatted(Y));
    c.g("logger").attr("debug")(py::str("").attr("join")(pieces));
}

// The global setting is checked first. An estimator without _sklearn_output_config counts as
// default. One that has it counts only if it is an empty dict, so any non-dict or non-empty dict
// gives false.
bool default_output(py::handle estimator) {
    py::object config = import_from("sklearn", "get_config")();
    if (!qv::eq(config[py::str("transform_output")], py::str("default"))) return false;
    if (!has_attr(estimator, "_sklearn_output_config")) return true;
    py::object own = estimator.attr("_sklearn_output_config");
    return py::isinstance<py::dict>(own) && py::len(own) == 0;
}

// The type test is by identity, so subclasses are rejected. add_indicator must be the False object
// itself, so 0 fails. keep_empty is written only when true is returned.
bool nan_simple_imputer(py::handle imputer, const char *strategy, bool &keep_empty) {
    if (py::type::of(imputer).ptr() != import_from("sklearn.impute", "SimpleImputer").ptr()) return false;
    if (!qv::eq(imputer.attr("strategy"), py::str(strategy)) || imputer.attr("add_indicator").ptr() != Py_False)
        return false;
    if (!qv::is_float_nan(imputer.attr("missing_values"))) return false;
    py::object keep = imputer.attr("keep_empty_features");
    if (keep.ptr() != Py_False && keep.ptr() != Py_True) return false;
    keep_empty = keep.ptr() == Py_True;
    return true;
}

// Both names are looked up in mod on every call, so they must be bound before any class is built.
std::vector<py::object> estimator_bases(qv::Module &mod) { return {mod.get("BaseEstimator"), mod.get("TransformerMixin")}; }

}  // namespace exportable
