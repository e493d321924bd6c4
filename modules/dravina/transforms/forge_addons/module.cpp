// Load sequence of quarvel_libs.dravina.transforms.forge_addons: imports, the
// imputer class this scikit-learn offers, the logger, then the classes in
// binding order.
#include "addons.hpp"
#include "qv/bound_at_load.hpp"

using namespace addons;

namespace { namespace QV_FILE_NS {

// from sklearn.preprocessing import Imputer, or SimpleImputer where that
// statement raises ImportError (releases from 0.22 on). A missing attribute is
// the statement's ImportError; any other error fails the load.
py::object imputer_class() {
    try {
        py::object preprocessing = qv::import_module("sklearn.preprocessing");
        if (py::object cls = qv::attr_or_empty(preprocessing, "Imputer")) return cls;
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ImportError)) throw;
    }
    return qv::import_module("sklearn.impute").attr("SimpleImputer");
}

}}  // namespace

QV_MODULE(forge_addons, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import("uuid");
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("sklearn.cluster", {"DBSCAN"});
    mod.from_import("sklearn.ensemble", {"IsolationForest"});
    mod.from_import("sklearn.neighbors", {"KNeighborsClassifier"});
    mod.from_import("sklearn.preprocessing", {"StandardScaler"});
    mod.import_as("quarvel_libs.utils.column_checks", kColumnChecks);
    mod.from_import("quarvel_libs.dravina.transforms.estimator_bridge", {"DravinaTransformer"});
    mod.set("Imputer", imputer_class());
    mod.import("logging");
    mod.set("logger", qv::package_logger());

    build_imputer_wrapper(mod);
    build_string_labeler(mod);
    build_frequency(mod);
    build_pair(mod);
    build_group_by(mod);
    build_nxor(mod);
    build_cluster_dbscan(mod);
    build_isolation_forest_anomaly(mod);
    build_to_values(mod);
    qv::record_bound_at_load(mod);
}
