// DatasetS: a data frame with added columns and the target's type.
#include "forge_core.hpp"

namespace forge_core {

void build_DatasetS(qv::Module &mod) {
    mod.cls("DatasetS").finish();
}

}  // namespace forge_core
