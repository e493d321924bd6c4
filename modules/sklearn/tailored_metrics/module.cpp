// Load sequence of quarvel_libs.sklearn.tailored_metrics: imports, the
// optional outside composite scorer, the class, then the instance whose
// construction registers the scorers.
#include "qv/compat_estimators.hpp"
#include "tailored_metrics.hpp"

using namespace tailored_metrics;

QV_MODULE(tailored_metrics, m) {
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    mod.import_as("sklearn.metrics", "me");
    // No public table in current scikit-learn: the name binds the one get_scorer reads.
    mod.set("SCORERS", qv::compat::scorer_table_name_binding());
    mod.from_import("sklearn.metrics", {"make_scorer", "mean_squared_log_error", "mean_squared_error"});
    try {
        mod.from_import("quarvel_common.sklearn.composite_scorer", {"CompositeScorer"});
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
    }
    build_tailored_metrics(mod);
    mod.set("tailoredMetrics", mod.get("TailoredMetrics")());
}
