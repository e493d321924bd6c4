// Tproxy: replays a fitted transform under its identity.
#include "forge_core.hpp"

namespace forge_core {

void build_Tproxy(qv::Module &mod) {
    mod.cls("Tproxy", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
