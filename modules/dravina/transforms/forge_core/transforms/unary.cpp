// TA1: one new column per admissible column.
#include "../forge_core.hpp"

namespace forge_core {

void build_TA1(qv::Module &mod) {
    mod.cls("TA1", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
