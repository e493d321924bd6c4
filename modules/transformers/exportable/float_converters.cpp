// float32_transform and boolean2float: the element type of a whole array
// changed by an array_kit conversion, decided by the type alone.
#include "protocol.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

// One class of the pair: its name and its conversion.
struct Converter {
    const char *name;
    const char *conversion;  // module global, called with X alone
};

constexpr Converter kFloat32{"float32_transform", "convert_float32"};
constexpr Converter kBoolean{"boolean2float", "numpy_boolean2float"};

template <const Converter &conv>
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    record_n_features(self, X);
    Span span(c, conv.name, "fit", X);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

template <const Converter &conv>
py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    assert_2d(X);
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, conv.name, "transform", X);
    py::object Y = qv::truthy(self.attr("activate_flag")) ? c.g(conv.conversion)(X)
                                                          : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

py::object init(Call &c) {
    c.self().attr("activate_flag") = c.arg("activate_flag");
    return py::none();
}

template <const Converter &conv>
void build(qv::Module &mod, const char *doc, SklearnTags tags) {
    qv::ClassBuilder cls = mod.cls(conv.name, estimator_bases(mod));
    if (*doc) cls.doc(doc);
    cls.method("__init__", {"self", qv::arg("activate_flag", py::bool_(true))}, init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit<conv>)
        .method("transform", {"self", "X"}, transform<conv>)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(tags))
        .finish();
}

}}  // namespace

void build_float32_transform(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // float64 comes back as float32; every other type comes back as it is.
    build<kFloat32>(mod, "Transforms a float64 numpy array to float32",
                    SklearnTags().requires_fit(false).allow_nan().sparse().string().preserves_dtype({"float32"}));
}

void build_boolean2float(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // bool comes back as float64; every other type comes back as it is.
    SklearnTags tags = SklearnTags().requires_fit(false).allow_nan().sparse().string();
    build<kBoolean>(mod, "", tags.preserves_dtype({"float64", "float32"}));
}

}  // namespace exportable
