// NSFA: replaces non-significant columns by principal components.
#include "forge_core.hpp"

namespace forge_core {

void build_NSFA(qv::Module &mod) {
    mod.cls("NSFA", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
