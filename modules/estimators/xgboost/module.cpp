// Load sequence of quarvel_libs.estimators.xgboost: imports, the logger, the
// xgboost classifier (a warning when the package is missing), then the class,
// which cannot be made without it.
#include "xgb_classifier.hpp"

namespace {
namespace py = pybind11;

// `from xgboost import XGBClassifier as XGBClassifierBase`, with the
// statement's ImportError when the package has no such name.
py::object import_base() {
    py::object package = py::module_::import("xgboost");
    if (PyObject *value = PyObject_GetAttrString(package.ptr(), "XGBClassifier"))
        return py::reinterpret_steal<py::object>(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) qv::throw_current();
    PyErr_Clear();
    py::object path = py::getattr(package, "__file__", py::none());
    std::string where = path.is_none() ? "unknown location" : qv::to_std(qv::str(path));
    py::str text("cannot import name 'XGBClassifier' from 'xgboost' (" + where + ")");
    PyErr_SetImportError(text.ptr(), py::str("xgboost").ptr(), path.ptr());
    qv::throw_current();
}

}  // namespace

QV_MODULE(xgboost, m) {
    qv::Module mod(m);
    mod.import("logging");
    mod.from_import("sklearn.preprocessing", {"LabelEncoder"});
    mod.set("logger", qv::package_logger());
    try {
        mod.set("XGBClassifierBase", import_base());
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
        mod.get("logger").attr("warning")(
            "quarvel_libs.estimators.XGBClassifier will be unavailable. To install, run:\n"
            "pip install 'quarvel-libs[xgboost-wrapper]'",
            py::arg("exc_info") = e.value());
    }
    xgboost_wrapper::build_xgb_classifier(mod);
}
