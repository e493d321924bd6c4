// TGen: a function or estimator over tuples of distinct columns.
#include "../forge_core.hpp"

namespace forge_core {

void build_TGen(qv::Module &mod) {
    mod.cls("TGen", {mod.get("DravinaTransformer")}).finish();
}

}  // namespace forge_core
