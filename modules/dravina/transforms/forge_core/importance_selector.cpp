// FS2: keeps the columns of highest model importance.
#include "forge_core.hpp"

namespace forge_core {

void build_FS2(qv::Module &mod) {
    mod.cls("FS2", {mod.get("DravinaTransformer")})
        .attr("score_percentile_threshold", py::int_(10))
        .finish();
}

}  // namespace forge_core
