// TransformBase: the registry that names and builds the engine's transforms.
#include "../forge_core.hpp"

namespace forge_core {

void build_TransformBase(qv::Module &mod) {
    mod.cls("TransformBase").finish();
}

}  // namespace forge_core
