#include "top_scores.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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
    // After that first step max() meets no NaN as its running maximum, so
    // each pick is the first position of the largest non-NaN score left: the
    // picks are the k smallest (-score, position) pairs.
    std::vector<std::pair<double, std::int64_t>> open;
    open.reserve(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > minus_inf) open.emplace_back(-scores[i], static_cast<std::int64_t>(i));
    std::size_t take = std::min<std::size_t>(open.size(), static_cast<std::size_t>(std::max<std::int64_t>(k, 0)));
    if (take < open.size()) std::nth_element(open.begin(), open.begin() + take, open.end());
    for (std::size_t i = 0; i < take; ++i) picked.push_back(open[i].second);
    std::sort(picked.begin(), picked.end());
    return picked;
}

}  // namespace forge_core
