// Load sequence of quarvel_libs.scorers.scorers: imports, then the two
// functions in binding order.
#include "negated_errors.hpp"

QV_MODULE(scorers, m) {
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    mod.from_import("sklearn.metrics", {"mean_squared_error"});
    mod.def("neg_root_mean_squared_log_error", {"y_true", "y_pred"}, scorers::neg_root_mean_squared_log_error);
    mod.def("neg_root_mean_squared_error", {"y_true", "y_pred"}, scorers::neg_root_mean_squared_error);
}
