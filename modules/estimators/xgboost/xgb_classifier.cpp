// XGBClassifier: fit takes the caller's labels and predict gives them back;
// the base model only ever sees the codes 0 to k-1.
#include "xgb_classifier.hpp"

namespace xgboost_wrapper {

namespace {
using qv::Call;

constexpr const char *kDoc =
    "XGBoost classifier that accepts and returns the caller's own class labels.\n\n"
    "From xgboost 1.6 on, the package's classifier no longer encodes labels itself: its fit\n"
    "needs targets encoded as 0 to k-1 and its predict returns such codes. This class keeps a\n"
    "scikit-learn LabelEncoder beside the model, so that the targets given to fit and the\n"
    "labels returned by predict stay unencoded, as they were before 1.6.\n\n"
    "See the xgboost 1.6 release notes and the xgboost change that removed the internal\n"
    "label encoder.";

py::dict keywords(const Call &c, const char *name) { return py::reinterpret_borrow<py::dict>(c.arg(name)); }

py::object init(Call &c) {
    c.self().attr("_le_transformer") = c.g("LabelEncoder")();
    c.super_attr("__init__")(**keywords(c, "kwargs"));
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), y = c.arg("y");
    py::object encoder = self.attr("_le_transformer");
    encoder.attr("fit")(y);
    c.super_attr("fit")(c.arg("X"), encoder.attr("transform")(y), **keywords(c, "fit_params"));
    return py::reinterpret_borrow<py::object>(self);
}

py::object predict(Call &c) {
    py::object encoded_result = c.super_attr("predict")(c.arg("X"), **keywords(c, "predict_params"));
    return c.self().attr("_le_transformer").attr("inverse_transform")(encoded_result);
}

}  // namespace

void build_xgb_classifier(qv::Module &mod) {
    py::dict globals = mod.globals();
    if (!globals.contains("XGBClassifierBase")) qv::raise(PyExc_NameError, "name 'XGBClassifierBase' is not defined");
    mod.cls("XGBClassifier", {mod.get("XGBClassifierBase")})
        .doc(kDoc)
        .method("__init__", {"self", qv::starstar("kwargs")}, init)
        .method("fit", {"self", "X", "y", qv::starstar("fit_params")}, fit)
        .method("predict", {"self", "X", qv::starstar("predict_params")}, predict)
        .finish();
}

}  // namespace xgboost_wrapper
