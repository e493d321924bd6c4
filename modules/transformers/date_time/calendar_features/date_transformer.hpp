// quarvel_libs.transformers.date_time.calendar_features: DateTransformer, the
// pipeline step that adds date features.
#pragma once

#include "qv/qv.hpp"

namespace calendar_features {

void build_date_transformer(qv::Module &mod);

}  // namespace calendar_features
