// DatasetS, a class two modules define alike: it holds one data frame,
// derives columns through the frame's own withColumn and names the task type
// of a target. Each module builds its own (its __module__ is that module's).
#pragma once

#include "qv/module.hpp"

namespace qv {

// Defines DatasetS in mod; `checks_name` is the module's name for
// quarvel_libs.utils.column_checks, read at each call.
void build_dataset_class(Module &mod, const char *checks_name);

}  // namespace qv
