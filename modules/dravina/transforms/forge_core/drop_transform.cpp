// DropTransform: drops named columns.
#include "forge_core.hpp"

namespace forge_core {

void build_DropTransform(qv::Module &mod) {
    mod.cls("DropTransform", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
