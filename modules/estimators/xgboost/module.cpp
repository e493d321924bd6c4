// Load sequence of quarvel_libs.estimators.xgboost: imports, the logger, the
// xgboost classifier (a warning when the package is missing), then the class,
// which cannot be made without it.
#include "xgb_classifier.hpp"

namespace py = pybind11;

QV_MODULE(xgboost, m) {
    qv::Module mod(m);
    mod.import("logging");
    mod.from_import("sklearn.preprocessing", {"LabelEncoder"});
    mod.set("logger", qv::package_logger());
    try {
        mod.from_import_as("xgboost", "XGBClassifier", "XGBClassifierBase");
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
        mod.get("logger").attr("warning")(
            "quarvel_libs.estimators.XGBClassifier will be unavailable. To install, run:\n"
            "pip install 'quarvel-libs[xgboost-wrapper]'",
            py::arg("exc_info") = e.value());
    }
    xgboost_wrapper::build_xgb_classifier(mod);
}
