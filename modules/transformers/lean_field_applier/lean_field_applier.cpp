// quarvel_libs.transformers.lean_field_applier: the column-wise transformer
// built on one function `func`, whose results are appended on the right.
#include "qv/qv.hpp"
#include "qv/trial.hpp"

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::Call;

// Returns a borrowed pointer to the type; no new reference is taken.
py::handle type_of(py::handle obj) { return py::handle(reinterpret_cast<PyObject *>(Py_TYPE(obj.ptr()))); }

// Raises for a 1-d X, which has no shape[1].
py::object width_of(py::handle X) { return X.attr("shape")[py::int_(1)]; }

// X[:, ref]
py::object column(py::handle X, py::handle ref) { return X[py::make_tuple(qv::full_slice(), ref)]; }

// func is stored before super().__init__. With the bases in this order, the extras go to
// FieldApplier.__init__, which takes cols_to_be_transformed and the flags; it calls no further
// __init__, so LeanApplier.__init__ is not reached this way.
py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("func") = c.arg("func");
    auto args = py::reinterpret_borrow<py::tuple>(c.arg("args"));
    auto kwargs = py::reinterpret_borrow<py::dict>(c.arg("kwargs"));
    c.super_attr("__init__")(*args, **kwargs);
    return py::none();
}

// The trial runs the full transformation and drops its result. Any exception logs a warning and
// gives False.
py::object is_colref_valid(Call &c) {
    py::handle self = c.self(), X = c[1], ref = c.arg("column_ref");
    bool ok = qv::trial([&] { self.attr("perform_transformation")(X, ref); },
                        [&](py::handle e) {
                            qv::log_warning_exc(
                                c,
                                [&] {
                                    return py::str("Error accessing column reference {0}, X has type: {1}, error='{2}'")
                                        .format(ref, type_of(X).attr("__name__"), e);
                                },
                                e);
                        });
    return py::bool_(ok);
}

// func receives (X, ref) when pass_x_and_col_ref_only is set, one argument per column for a tuple
// reference, or else the single column. column_stack appends the result on the right: a 5x3 X with
// 5 returned values gives 5x4.
py::object perform_transformation(Call &c) {
    py::handle self = c.self(), X = c[1], ref = c.arg("column_ref");
    py::object transformed;
    if (qv::truthy(self.attr("pass_x_and_col_ref_only"))) {
        transformed = self.attr("func")(X, ref);
    } else if (qv::is_instance(ref, reinterpret_cast<PyObject *>(&PyTuple_Type))) {
        py::object func = self.attr("func");
        // Called through self so that a subclass override is used.
        py::object columns = self.attr("slice_into_tuple")(X, ref);
        transformed = func(*columns);
    } else {
        py::object func = self.attr("func");
        transformed = func(column(X, ref));
    }
    return c.g("np").attr("column_stack")(py::make_tuple(X, transformed));
}

// Deletes along axis 1. transform passes the whole reference list, and since the original columns
// stay leftmost in the widened matrix, their indices still match.
py::object perform_delete(Call &c) { return c.g("np").attr("delete")(c[1], c.arg("column_ref"), py::int_(1)); }

// Unlike numpy indexing, negative positions are rejected: with a width of 3, both 3 and -1 raise.
py::object slice_into_tuple(Call &c) {
    py::handle X = c[1], refs = c.arg("column_ref_tuple");
    py::list columns;
    py::int_ zero(0);
    for (py::handle col : refs) {
        // 0 <= col < X.shape[1], chained: the width is read only when the first test holds
        bool inside = qv::compare_true(zero, col, Py_LE) && qv::compare_true(col, width_of(X), Py_LT);
        // An explicit raise, so it also holds when assertions are off.
        if (!inside)
            qv::raise(PyExc_AssertionError, "Column out of range: " + qv::to_std(qv::str(col)) + ", X has " +
                                                qv::to_std(qv::str(width_of(X))) + " columns.");
        columns.append(column(X, col));
    }
    // A tuple, so perform_transformation can unpack it into func(*columns).
    return py::tuple(columns);
}

}}  // namespace

// FieldApplier precedes LeanApplier in the bases, so FieldApplier's is_valid, which checks each
// reference, takes precedence over LeanApplier's fit_transform trial.
QV_MODULE(lean_field_applier, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import("abc");
    mod.import("logging");
    mod.import_as("numpy", "np");
    mod.from_import("quarvel_libs.transformers.field_applier", {"FieldApplier"});
    mod.from_import("quarvel_libs.transformers.lean_applier", {"LeanApplier"});
    mod.set("logger", qv::package_logger());

    mod.cls("LeanFieldApplier", {mod.get("FieldApplier"), mod.get("LeanApplier")})
        .abstract_method("__init__", {"self", "func", qv::star("args"), qv::starstar("kwargs")}, init)
        .method("is_colref_valid", {"self", "X", "column_ref"}, is_colref_valid)
        .method("perform_transformation", {"self", "X", "column_ref"}, perform_transformation)
        .method("perform_delete", {"self", "X", "column_ref"}, perform_delete)
        .method("slice_into_tuple", {"self", "X", "column_ref_tuple"}, slice_into_tuple)
        .finish();
}
