// FloatStr2Float: the columns a type list marks "float_str" turned into
// floats by numpy_floatstr2float, in a new object array; every other column,
// and every column past the end of the type list, is copied unchanged.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "FloatStr2Float";

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("dtypes_list") = c.arg("dtypes_list");
    self.attr("missing_values_reference_list") =
        c.g("setValueOrDefault")(c.arg("missing_values_reference_list"), c.g("global_missing_values_reference_list"));
    self.attr("activate_flag") = c.arg("activate_flag");
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    assert_2d(X);
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

py::object convert(const Call &c, py::handle self, py::handle X) {
    py::object shape = X.attr("shape");
    py::ssize_t cols = py::cast<py::ssize_t>(shape[py::int_(1)]);
    py::object np = c.g("np");
    py::object Y = np.attr("empty")(py::make_tuple(shape[py::int_(0)], cols), py::arg("dtype") = c.g("object"));
    py::object all_rows = qv::full_slice();
    py::str float_str("float_str");
    py::ssize_t j = 0;
    for (py::handle type_word : self.attr("dtypes_list")) {
        py::tuple column = py::make_tuple(all_rows, j++);
        if (qv::eq(type_word, float_str))
            Y[column] = c.g("numpy_floatstr2float")(X[column], self.attr("missing_values_reference_list"));
        else
            Y[column] = X[column].attr("copy")();
    }
    // Columns the type list does not reach keep their values.
    for (; j < cols; ++j) {
        py::tuple column = py::make_tuple(all_rows, j);
        Y[column] = X[column];
    }
    return Y;
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y =
        qv::truthy(self.attr("activate_flag")) ? convert(c, self, X) : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_floatstr2float(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .method("__init__",
                {"self", "dtypes_list", qv::arg("missing_values_reference_list", none),
                 qv::arg("activate_flag", py::bool_(true))},
                init)
        .method("fit", {"self", "X", qv::arg("y", none)}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string().preserves_dtype({})))
        .finish();
}

}  // namespace exportable
