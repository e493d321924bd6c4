// The transform registry as data: the four name lists and the factory rows,
// read by TransformBase and by the tests (through a test-only module), so the
// two never keep copies of their own.
#pragma once

namespace forge_core::registry {

// The engine class a row builds, each with its own call form.
enum class Builds { TA1, TA2, TB1, TGen, TAM };

// Where a row's function or estimator comes from, looked up at each call.
enum class Source {
    NumpyFunction,    // np.<op>
    FeatureFunction,  // forge_funcs.<op>, through the module alias `funcs`
    ModuleClass,      // a scikit-learn class bound in forge_core at load
    AddonClass,       // a class of forge_addons, imported at this call
    NewEstimator,     // a new instance of a module class, with the row's keywords
};

inline constexpr int kMaxArguments = 4;
inline constexpr int kMaxConstraints = 2;
inline constexpr int kMaxKeywords = 3;

struct Argument {
    const char *datatype = nullptr;
    const char *constraints[kMaxConstraints] = {};  // column_checks predicate names; nullptr ends
};

// A constructor keyword: a text value, or (text nullptr) an int value.
struct Keyword {
    const char *key = nullptr;
    const char *text = nullptr;
    long number = 0;
};

struct Row {
    const char *name;
    Builds builds;
    Source source;
    const char *op;
    int arg_count;  // arguments of the operation; 0 for TAM (the whole table)
    Argument args[kMaxArguments] = {};
    Keyword keywords[kMaxKeywords] = {};
};

inline constexpr Argument kNumeric{"numeric", {"is_not_categorical"}};
inline constexpr Argument kFloat{"float", {"is_not_categorical"}};
inline constexpr Argument kGroupKey{"int", {"is_lt80pc_unique_int"}};
inline constexpr Argument kLatitude{"float", {"is_latitude"}};
inline constexpr Argument kLongitude{"float", {"is_longitude"}};

// Compared in this order; the first equal name builds.
inline constexpr Row kFactory[] = {
    {"sqrt", Builds::TA1, Source::NumpyFunction, "sqrt", 1, {{"numeric", {"is_non_negative", "is_not_categorical"}}}},
    {"log", Builds::TA1, Source::NumpyFunction, "log", 1, {{"numeric", {"is_positive", "is_not_categorical"}}}},
    {"exp", Builds::TA1, Source::NumpyFunction, "exp", 1, {kNumeric}},
    {"round", Builds::TA1, Source::NumpyFunction, "rint", 1, {kNumeric}},
    {"square", Builds::TA1, Source::NumpyFunction, "square", 1, {kNumeric}},
    {"cube", Builds::TA1, Source::FeatureFunction, "cube", 1, {kNumeric}},
    {"cbrt", Builds::TA1, Source::NumpyFunction, "cbrt", 1, {kNumeric}},
    {"tanh", Builds::TA1, Source::NumpyFunction, "tanh", 1, {kFloat}},
    {"sin", Builds::TA1, Source::NumpyFunction, "sin", 1, {kFloat}},
    {"cos", Builds::TA1, Source::NumpyFunction, "cos", 1, {kFloat}},
    {"tan", Builds::TA1, Source::NumpyFunction, "tan", 1, {kFloat}},
    {"abs", Builds::TA1, Source::NumpyFunction, "absolute", 1, {kNumeric}},
    {"sigmoid", Builds::TA1, Source::FeatureFunction, "sigmoid", 1, {kNumeric}},
    {"freq", Builds::TB1, Source::AddonClass, "Frequency", 1, {kGroupKey}},
    {"product", Builds::TA2, Source::NumpyFunction, "multiply", 2, {kNumeric, kNumeric}},
    {"sum", Builds::TA2, Source::NumpyFunction, "add", 2, {kNumeric, kNumeric}},
    {"diff", Builds::TA2, Source::NumpyFunction, "subtract", 2, {kNumeric, kNumeric}},
    {"min", Builds::TA2, Source::NumpyFunction, "fmin", 2, {kNumeric, kNumeric}},
    {"max", Builds::TA2, Source::NumpyFunction, "fmax", 2, {kNumeric, kNumeric}},
    {"divide", Builds::TA2, Source::NumpyFunction, "true_divide", 2, {kNumeric, kNumeric}},
    {"onehot", Builds::TB1, Source::ModuleClass, "OneHotEncoder", 1, {{"int", {"is_categorical", "is_positive"}}}},
    {"stdscaler", Builds::TB1, Source::ModuleClass, "StandardScaler", 1, {kNumeric}},
    {"minmaxscaler", Builds::TB1, Source::ModuleClass, "MinMaxScaler", 1, {kNumeric}},
    {"dtextr", Builds::TA1, Source::FeatureFunction, "date_extract", 1, {{"int64", {"is_epoch"}}}},
    {"pair", Builds::TGen, Source::FeatureFunction, "hash_pair", 2, {kGroupKey, kGroupKey}},
    {"pca", Builds::TAM, Source::NewEstimator, "PCA", 0},
    {"ica", Builds::TAM, Source::NewEstimator, "FastICA", 0},
    {"nystroem", Builds::TAM, Source::NewEstimator, "Nystroem", 0, {}, {{"n_components", nullptr, 10}}},
    {"featureagglomeration", Builds::TAM, Source::NewEstimator, "FeatureAgglomeration", 0},
    {"groupbymean", Builds::TGen, Source::AddonClass, "GroupByMean", 2, {kGroupKey, kNumeric}},
    {"groupbystd", Builds::TGen, Source::AddonClass, "GroupByStd", 2, {kGroupKey, kNumeric}},
    {"groupbymin", Builds::TGen, Source::AddonClass, "GroupByMin", 2, {kGroupKey, kNumeric}},
    {"groupbymax", Builds::TGen, Source::AddonClass, "GroupByMax", 2, {kGroupKey, kNumeric}},
    {"groupbymedian", Builds::TGen, Source::AddonClass, "GroupByMedian", 2, {kGroupKey, kNumeric}},
    {"nxor", Builds::TGen, Source::AddonClass, "NXOR", 2, {kNumeric, kNumeric}},
    {"binning", Builds::TGen, Source::NewEstimator, "KBinsDiscretizer", 1, {kNumeric},
     {{"n_bins", nullptr, 10}, {"encode", "ordinal"}, {"strategy", "uniform"}}},
    {"clusterdbscan", Builds::TAM, Source::AddonClass, "ClusterDBSCAN", 0},
    {"isoforestanomaly", Builds::TAM, Source::AddonClass, "IsolationForestAnomaly", 0},
    {"speed", Builds::TGen, Source::FeatureFunction, "speed", 3,
     {{"numeric", {"is_distance"}}, {"int64", {"is_epoch"}}, {"int64", {"is_epoch"}}}},
    {"distance", Builds::TGen, Source::FeatureFunction, "distance", 4, {kLatitude, kLongitude, kLatitude, kLongitude}},
    {"m_distance", Builds::TGen, Source::FeatureFunction, "m_distance", 4,
     {kLatitude, kLongitude, kLatitude, kLongitude}},
};

// The factory's import from forge_addons, in statement order.
inline constexpr const char *kAddonsModule = "quarvel_libs.dravina.transforms.forge_addons";
inline constexpr const char *kAddonClasses[] = {"NXOR",       "ClusterDBSCAN", "Frequency",
                                                "GroupByMax", "GroupByMean",   "GroupByMedian",
                                                "GroupByMin", "GroupByStd",    "IsolationForestAnomaly"};

inline constexpr const char *kAllNames[] = {
    "sqrt",    "log",          "round",        "square",    "cbrt",       "sin",        "cos",
    "tan",     "abs",          "sigmoid",      "freq",      "product",    "max",        "diff",
    "sum",     "divide",       "stdscaler",    "minmaxscaler", "pca",     "groupbymean", "groupbystd",
    "groupbymin", "groupbymax", "groupbymedian", "nxor",    "cube",       "nystroem",   "featureagglomeration",
    "binning", "clusterdbscan", "isoforestanomaly"};

inline constexpr const char *kUnaryNames[] = {"sqrt", "log", "round", "square", "cbrt", "tanh", "sin",
                                              "cos",  "tan", "abs",   "sigmoid", "freq", "dtextr"};

inline constexpr const char *kBinaryNames[] = {"product",    "min",        "max",        "diff",
                                               "sum",        "divide",     "groupbystd", "groupbymean",
                                               "groupbymin", "groupbymax", "groupbymedian"};

inline constexpr const char *kCommutativeNames[] = {"product", "min", "max", "sum"};

}  // namespace forge_core::registry
