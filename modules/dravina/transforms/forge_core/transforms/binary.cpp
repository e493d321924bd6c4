// TA2: one new column per admissible ordered pair of columns.
#include "../forge_core.hpp"

namespace forge_core {

void build_TA2(qv::Module &mod) {
    mod.cls("TA2", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
