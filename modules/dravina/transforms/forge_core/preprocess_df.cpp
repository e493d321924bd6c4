// PreprocessDF: frame preparation as a transformer.
#include "forge_core.hpp"

namespace forge_core {

void build_PreprocessDF(qv::Module &mod) {
    mod.cls("PreprocessDF", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
