// TB1: one fitted estimator per admissible column.
#include "../forge_core.hpp"

namespace forge_core {

void build_TB1(qv::Module &mod) {
    mod.cls("TB1", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
