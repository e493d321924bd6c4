// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

void build_datasets(qv::Module &) {}

}  // namespace array_kit
