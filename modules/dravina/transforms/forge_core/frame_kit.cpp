// The engine's own data-type helpers and JSON column descriptions.
#include "forge_core.hpp"

namespace forge_core {

void build_resolve_basic_datatypes(qv::Module &mod) {
    mod.def("resolve_basic_datatypes", {"datatypes"}, [](Call &) { return py::none(); });
}

void build_FrameKit(qv::Module &mod) {
    mod.cls("FrameKit").finish();
}

}  // namespace forge_core
