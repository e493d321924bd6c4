// XGBClassifier: fit takes the caller's labels and predict gives them back;
// the base model only ever sees the codes 0 to k-1.
#include "xgb_classifier.hpp"

namespace xgboost_wrapper {

namespace { namespace QV_FILE_NS {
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

// The base reads a str or path-like X as the path of a data file (and crashes
// on an empty one), so X must be refused before the base sees it.
py::handle data_matrix(const Call &c) {
    py::handle X = c.arg("X");
    if (PyUnicode_Check(X.ptr()) || PyBytes_Check(X.ptr()) ||
        qv::is_instance(X, qv::import_module("os").attr("PathLike"))) {
        std::string given = qv::to_std(py::type::handle_of(X).attr("__qualname__"));
        qv::raise(PyExc_TypeError, "type of argument \"X\" must be an array-like data matrix; got " + given +
                                       " instead");
    }
    return X;
}

py::object init(Call &c) {
    c.self().attr("_le_transformer") = c.g("LabelEncoder")();
    c.super_attr("__init__")(**keywords(c, "kwargs"));
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), y = c.arg("y");
    py::object encoder = self.attr("_le_transformer");
    py::handle X = data_matrix(c);
    encoder.attr("fit")(y);
    c.super_attr("fit")(X, encoder.attr("transform")(y), **keywords(c, "fit_params"));
    return py::reinterpret_borrow<py::object>(self);
}

py::object predict(Call &c) {
    py::object encoded_result = c.super_attr("predict")(data_matrix(c), **keywords(c, "predict_params"));
    return c.self().attr("_le_transformer").attr("inverse_transform")(encoded_result);
}

// The base's own method of that name after the X check, arguments unchanged.
qv::Impl checked_base(const char *name) {
    return [name](Call &c) -> py::object {
        py::handle X = data_matrix(c);
        py::tuple args = py::reinterpret_borrow<py::tuple>(c.arg("args"));
        PyObject *r = PyObject_Call(c.super_attr(name).ptr(), (py::make_tuple(X) + args).ptr(),
                                    c.arg("kwargs").ptr());
        if (!r) qv::throw_current();
        return py::reinterpret_steal<py::object>(r);
    };
}

}}  // namespace

void build_xgb_classifier(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::dict globals = mod.globals();
    if (!globals.contains("XGBClassifierBase")) qv::raise(PyExc_NameError, "name 'XGBClassifierBase' is not defined");
    mod.cls("XGBClassifier", {mod.get("XGBClassifierBase")})
        .doc(kDoc)
        .method("__init__", {"self", qv::starstar("kwargs")}, init)
        .method("fit", {"self", "X", "y", qv::starstar("fit_params")}, fit)
        .method("predict", {"self", "X", qv::starstar("predict_params")}, predict)
        .method("predict_proba", {"self", "X", qv::star("args"), qv::starstar("kwargs")}, checked_base("predict_proba"))
        .method("apply", {"self", "X", qv::star("args"), qv::starstar("kwargs")}, checked_base("apply"))
        .finish();
}

}  // namespace xgboost_wrapper
