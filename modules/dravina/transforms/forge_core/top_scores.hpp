// Repeated picking of the highest score, as a loop of max() over a list
// whose picked items become -inf would pick them. Plain C++.
#pragma once

#include <cstdint>
#include <vector>

namespace forge_core {

// The positions picked, at most `k`, ascending. Ties go to the lower
// position; a NaN is picked only from position 0 (the running maximum of
// max() starts there and nothing compares greater than NaN); picking stops
// at -inf.
std::vector<std::int64_t> pick_top_scores(std::vector<double> scores, std::int64_t k);

}  // namespace forge_core
