// TAM: one estimator fitted on the whole table.
#include "../forge_core.hpp"

namespace forge_core {

void build_TAM(qv::Module &mod) {
    mod.cls("TAM", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
