// FS3.
#include "forge_core.hpp"

namespace forge_core {

void build_FS3(qv::Module &mod) {
    // FS3 here derives from DravinaTransformer and adds no members.
    mod.cls("FS3", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
