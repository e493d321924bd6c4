// TB2: one fitted two-input estimator per column pair, on a frame.
#include "../forge_core.hpp"

namespace forge_core {

void build_TB2(qv::Module &mod) {
    mod.cls("TB2", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
