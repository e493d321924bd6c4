// ProseFeaturesList: the names of the text feature transformers, which are
// the keys of TextTransformer's options.
#include "prose_features.hpp"

namespace prose {

void build_feature_names(qv::Module &mod) {
    mod.cls("ProseFeaturesList").attr("word2vec", py::str("word2vec")).finish();
}

}  // namespace prose
