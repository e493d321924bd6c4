// MakeDFReady: frames made ready for the engine.
#include "forge_core.hpp"

namespace forge_core {

void build_MakeDFReady(qv::Module &mod) {
    mod.cls("MakeDFReady").finish();
}

}  // namespace forge_core
