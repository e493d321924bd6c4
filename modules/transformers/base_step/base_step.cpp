// quarvel_libs.transformers.base_step: the abstract transformer that the
// column-wise transformers build on.
#include "qv/qv.hpp"

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::arg;
using qv::Call;

// Docstring of QuarvelTransformer; the leading newline and the trailing indentation are kept as
// they would be in a class docstring.
constexpr const char *kQuarvelTransformerDoc =
    "\n"
    "    This makes explicit the methods that are implicit in the sklearn.base.TransformerMixin.  The fit() method "
    "tunes the\n"
    "    transformer to match the data, and the transform method manipulates the data based on what it decided to "
    "do in fit().\n"
    "    ";

// Abstract bodies only mark the operation; reaching one through super() gives None.
py::object nothing(Call &) { return py::none(); }

}}  // namespace

// The imports run first because the class's bases and its ndarray annotations are read back from
// the names they bind.
QV_MODULE(base_step, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.from_import("abc", {"ABC", "abstractmethod"});
    mod.import("sklearn");
    mod.import_as("numpy", "np");
    mod.from_import("quarvel_libs.mixins.optimization", {"OptimizationParametersMixin"});

    // ndarray annotates X and y of both operations and is transform's return annotation; fit's
    // return is the string forward reference "QuarvelTransformer".
    py::object ndarray = mod.get("np").attr("ndarray");
    py::object transformer_mixin = mod.get("sklearn").attr("base").attr("TransformerMixin");
    // With ABC as a base, the abstract fit and transform block instantiating a subclass that does
    // not define both; TransformerMixin's fit_transform runs fit and then transform.
    mod.cls("QuarvelTransformer", {mod.get("ABC"), transformer_mixin, mod.get("OptimizationParametersMixin")})
        .doc(kQuarvelTransformerDoc)
        .abstract_method("fit", {"self", arg("X").annotate(ndarray), arg("y", py::none()).annotate(ndarray)}, nothing)
        .returns(py::str("QuarvelTransformer"))
        .abstract_method("transform", {"self", arg("X").annotate(ndarray)}, nothing)
        .returns(ndarray)
        .finish();
}
