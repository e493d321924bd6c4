// TNoOp: the identity transform.
#include "forge_core.hpp"

namespace forge_core {

void build_TNoOp(qv::Module &mod) {
    mod.cls("TNoOp", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
