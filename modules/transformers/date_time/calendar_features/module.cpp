// Load sequence of quarvel_libs.transformers.date_time.calendar_features.
#include "date_transformer.hpp"
#include "qv/bound_at_load.hpp"

QV_MODULE(calendar_features, m) {
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    // TransformerMixin must be bound before build_date_transformer, which reads the code of its
    // fit_transform at load.
    mod.from_import("sklearn.base", {"BaseEstimator", "TransformerMixin"});
    mod.from_import("quarvel_libs.detectors.date_time.calendar_probe", {"DateDatasetDetector"});
    mod.from_import("quarvel_libs.transformers.date_time.calendar_ops", {"apply_date_aggregations"});
    mod.from_import("quarvel_libs.transformers.exportable", {"ColumnSelector"});
    mod.from_import("quarvel_libs.utils.array_kit",
                    {"global_missing_values_reference_list", "get_constant_column_indices_missingvalues",
                     "transform_row"});
    calendar_features::build_date_transformer(mod);
    // Runs last, once DateTransformer exists, so the names the fit handover checks,
    // DateTransformer.fit and transform among them, are recorded as loaded.
    qv::record_bound_at_load(mod);
}
