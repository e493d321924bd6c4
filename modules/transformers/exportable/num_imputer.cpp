// NumImputer: a SimpleImputer that keeps the column count, putting a column
// of zeros back where the imputer leaves out a column missing throughout.
#include "protocol.hpp"
#include "qv/compat.hpp"

namespace exportable {
namespace {

constexpr const char *kName = "NumImputer";

bool constant_strategy(py::handle self) { return qv::eq(self.attr("strategy"), py::str("constant")); }

py::object init(Call &c) {
    py::handle self = c.self(), strategy = c.arg("strategy"), missing = c.arg("missing_values");
    self.attr("strategy") = strategy;
    self.attr("missing_values") = missing;
    self.attr("activate_flag") = c.arg("activate_flag");
    // Further keyword arguments are accepted and dropped.
    self.attr("imputer") = qv::compat::simple_imputer(c.g("SimpleImputer"), strategy, missing);
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    if (qv::truthy(self.attr("activate_flag"))) {
        if (!constant_strategy(self)) {
            py::object all_missing = c.g("is_all_missing");
            py::object missing = self.attr("missing_values");
            py::object all_rows = qv::full_slice();
            py::ssize_t cols = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
            py::list bad_columns;
            for (py::ssize_t j = 0; j < cols; ++j)
                if (qv::truthy(all_missing(X[py::make_tuple(all_rows, j)], missing))) bad_columns.append(j);
            self.attr("bad_columns") = bad_columns;
        }
        self.attr("imputer").attr("fit")(X, c.arg("y"));
    }
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

// Zero columns back at the places of the columns the imputer left out; any
// failure leaves Y as the imputer gave it.
py::object restore_empty_columns(const Call &c, py::handle self, py::object Y) {
    try {
        py::list insertion_indices;
        py::ssize_t i = 0;
        for (py::handle b : self.attr("bad_columns")) insertion_indices.append(b - py::int_(i++));
        return c.g("np").attr("insert")(Y, insertion_indices, 0, py::arg("axis") = 1);
    } catch (py::error_already_set &) {
        return Y;
    }
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y;
    if (!qv::truthy(self.attr("activate_flag"))) {
        Y = py::reinterpret_borrow<py::object>(X);
    } else {
        py::object np = c.g("np");
        Y = np.attr("array")(X, py::arg("dtype") = np.attr("float64"));
        Y = self.attr("imputer").attr("transform")(Y);
        if (!constant_strategy(self)) Y = restore_empty_columns(c, self, Y);
    }
    span.end(Y);
    return_trace(c, X, Y);
    if (Call::asserts_enabled() && !qv::eq(X.attr("shape"), Y.attr("shape"))) qv::raise(PyExc_AssertionError);
    return Y;
}

}  // namespace

void build_num_imputer(qv::Module &mod) {
    mod.cls(kName, estimator_bases(mod))
        .doc("\n    This is a wrapper for numerical imputer\n    ")
        .method("__init__",
                {"self", "strategy", "missing_values", qv::arg("activate_flag", py::bool_(true)),
                 qv::starstar("kwargs")},
                init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(SklearnTags().allow_nan()))
        .finish();
}

}  // namespace exportable
