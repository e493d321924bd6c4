// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

void build_fcplus(qv::Module &) {}

}  // namespace array_kit
