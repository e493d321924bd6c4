// Load sequence of quarvel_libs.transformers.prose_features: imports, the
// seed and the gensim major version, the functions, then the classes.
#include "prose_features.hpp"
#include "qv/bound_at_load.hpp"

using namespace prose;

QV_MODULE(prose_features, m) {
    qv::Module mod(m);
    mod.import("statistics");
    py::object gensim = mod.import("gensim");
    mod.import_as("numpy", "np");
    mod.import_as("pandas", "pd");
    mod.from_import("gensim.models", {"Word2Vec"});
    mod.from_import("sklearn.base", {"BaseEstimator", "TransformerMixin"});
    mod.from_import("sklearn.decomposition", {"PCA"});
    mod.from_import("quarvel_libs.detectors.date_time.calendar_probe", {"DateDatasetDetector"});

    // Both SmallDataTextDetector and Word2VecTransformer seed their default_rng with SEED, so the
    // same sequence of calls draws the same sample positions on every run.
    mod.set("SEED", py::int_(33));
    // This takes the first dot-separated field of gensim.__version__ as an int, so a version
    // string starting with "4." gives 4. Word2VecTransformer.fit checks this value to choose
    // between the vector_size and size keywords.
    py::object major = gensim.attr("__version__").attr("split")(".")[py::int_(0)];
    mod.set("gensim_major_version", qv::builtin("int")(major));

    build_custom_unique(mod);
    build_cleaning_functions(mod);

    build_feature_names(mod);
    build_text_detector(mod);
    build_text_transformer(mod);
    build_transformer_base(mod);
    build_word2vec(mod);
    // This runs after every function and class is bound, so it records what was bound at load.
    // Word2VecTransformer later compares against that record to tell whether w2v_for_sentence or
    // the batch functions were replaced.
    qv::record_bound_at_load(mod);
}
