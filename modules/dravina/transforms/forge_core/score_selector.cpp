// FS1: keeps the columns of highest univariate score.
#include "forge_core.hpp"

namespace forge_core {

void build_FS1(qv::Module &mod) {
    mod.cls("FS1", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
