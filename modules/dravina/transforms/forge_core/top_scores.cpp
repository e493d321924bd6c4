#include "top_scores.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace forge_core {

std::vector<std::int64_t> pick_top_scores(std::vector<double> scores, std::int64_t k) {
    std::vector<std::int64_t> picked;
    if (k <= 0 || scores.empty()) return picked;
    const double minus_inf = -std::numeric_limits<double>::infinity();
    if (std::isnan(scores[0])) {
        picked.push_back(0);
        scores[0] = minus_inf;
        --k;
    }
    // After that first step max() meets no NaN as its running maximum, so it
    // finds the first position of the largest non-NaN score.
    std::vector<std::int64_t> open;
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > minus_inf) open.push_back(static_cast<std::int64_t>(i));
    std::size_t take = std::min<std::size_t>(open.size(), static_cast<std::size_t>(std::max<std::int64_t>(k, 0)));
    auto higher = [&scores](std::int64_t a, std::int64_t b) {
        if (scores[a] != scores[b]) return scores[a] > scores[b];
        return a < b;
    };
    std::partial_sort(open.begin(), open.begin() + take, open.end(), higher);
    picked.insert(picked.end(), open.begin(), open.begin() + take);
    return picked;
}

}  // namespace forge_core
