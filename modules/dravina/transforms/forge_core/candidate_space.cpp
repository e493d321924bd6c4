/*
 * Builds a tree with one level per argument: each child of a level k-1 node is one inside/outside
 * pattern of level k's ids against every earlier level's region, kept only when its tuple count is
 * positive. sum_sizes gives each node the number of whole candidates below it, and decode descends
 * by those sizes to a leaf, then reads the rest of the index as mixed-radix digits back up the
 * path. With args [[1,2],[2,3]] the leaves hold 2 and 1 candidates, so indexes 0, 1 and 2 decode
 * to (1,3), (2,3) and (1,2).
 */
#include "candidate_space.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Bit of earlier level j in inside/outside pattern number c of level k:
// b_0 weighs 2 and b_1 weighs 1 (meshgrid's row order), later b_j weigh 2^j.
int pattern_bit(std::int64_t c, int j, int k) {
    // A single earlier level uses the low bit alone; for k = 2, pattern 1 is outside level 0 and
    // inside level 1, and pattern 2 is the reverse.
    if (k == 1) return static_cast<int>(c & 1);
    if (j == 0) return static_cast<int>((c >> 1) & 1);
    if (j == 1) return static_cast<int>(c & 1);
    return static_cast<int>((c >> j) & 1);
}

// Drops adjacent repeats only, so the input must already be sorted, as build's arguments are.
std::vector<std::int64_t> unique_sorted(const std::vector<std::int64_t> &v) {
    std::vector<std::int64_t> out(v);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}}  // namespace

std::optional<CandidateSpace> CandidateSpace::build(const std::vector<std::vector<std::int64_t>> &args) {
    CandidateSpace space;
    space.arg_count_ = static_cast<int>(args.size());
    // No arguments means no nodes, so size() is 0 and decode always returns empty.
    if (args.empty()) return space;
    std::int64_t n = static_cast<std::int64_t>(args[0].size());
    space.nodes_.push_back(Node{0, args[0], n, {n}, {}, -1});
    if (!space.grow(0, args)) return std::nullopt;
    if (!space.sum_sizes(0)) return std::nullopt;
    return space;
}

bool CandidateSpace::grow(int parent, const std::vector<std::vector<std::int64_t>> &args) {
    using namespace QV_FILE_NS;
    int k = nodes_[parent].depth + 1;
    if (k >= arg_count_) return true;
    const std::vector<std::int64_t> allowed = unique_sorted(args[k]);
    // One pattern per subset of the k earlier levels, e.g. 4 when k is 2.
    std::int64_t patterns = std::int64_t(1) << k;
    for (std::int64_t c = 0; c < patterns; ++c) {
        std::vector<std::int64_t> region = allowed, next;
        std::vector<std::int64_t> sizes;
        std::int64_t count = 1;
        for (int j = 0; j < k; ++j) {
            // The path's region lists of this parent, level j.
            int ancestor = parent;
            while (nodes_[ancestor].depth != j) ancestor = nodes_[ancestor].parent;
            const std::vector<std::int64_t> level_set = unique_sorted(nodes_[ancestor].region);
            int bit = pattern_bit(c, j, k);
            // An id chosen here inside level j's region is no longer free at level j, so that
            // level loses one choice; an id outside it costs nothing.
            std::int64_t free_ids = nodes_[parent].level_sizes[j] - bit;
            sizes.push_back(free_ids);
            if (__builtin_mul_overflow(count, free_ids, &count)) return false;
            next.clear();
            if (bit)
                std::set_intersection(region.begin(), region.end(), level_set.begin(), level_set.end(),
                                      std::back_inserter(next));
            else
                std::set_difference(region.begin(), region.end(), level_set.begin(), level_set.end(),
                                    std::back_inserter(next));
            region.swap(next);
        }
        std::int64_t own = static_cast<std::int64_t>(region.size());
        sizes.push_back(own);
        if (__builtin_mul_overflow(count, own, &count)) return false;
        // Empty combinations get no node, so child ids skip them while keeping pattern order.
        if (count <= 0) continue;
        int id = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{k, std::move(region), count, std::move(sizes), {}, parent});
        nodes_[parent].children.push_back(id);
        if (!grow(id, args)) return false;
    }
    return true;
}

bool CandidateSpace::sum_sizes(int node) {
    Node &n = nodes_[node];
    if (n.depth == arg_count_ - 1) {
        n.size = n.count;
        return true;
    }
    std::int64_t total = 0;
    for (int child : nodes_[node].children) {
        if (!sum_sizes(child)) return false;
        if (__builtin_add_overflow(total, nodes_[child].size, &total)) return false;
    }
    nodes_[node].size = total;
    return true;
}

std::vector<std::int64_t> CandidateSpace::decode(std::int64_t index) const {
    if (nodes_.empty() || index < 0 || index >= nodes_[0].size) return {};
    int node = 0;
    std::int64_t left = 0;
    while (nodes_[node].depth != arg_count_ - 1) {
        int found = -1;
        for (int child : nodes_[node].children) {
            // Children are in pattern order, so each covers the index range just past its earlier
            // siblings' ranges.
            if (index < left + nodes_[child].size) {
                found = child;
                break;
            }
            left += nodes_[child].size;
        }
        if (found < 0) return {};
        node = found;
    }
    // Mixed radix inside the leaf: the last argument is the least significant digit.
    std::int64_t r = index - left;
    std::vector<std::int64_t> chosen;
    // Works from leaf to root, last argument first: each level's digit is the remainder by the
    // count of its region ids not yet chosen.
    for (int at = node; at >= 0; at = nodes_[at].parent) {
        // available = the region without the ids chosen so far; its element
        // `digit` is found by skipping the chosen ids' runs, not by copying.
        const std::vector<std::int64_t> &region = nodes_[at].region;
        std::vector<std::pair<std::size_t, std::size_t>> removed;
        std::size_t removed_count = 0;
        for (std::int64_t id : chosen) {
            // All repeats of a chosen id form one run in the sorted region, and the whole run is
            // excluded.
            auto run = std::equal_range(region.begin(), region.end(), id);
            std::size_t lo = run.first - region.begin(), hi = run.second - region.begin();
            if (lo != hi) removed.emplace_back(lo, hi);
            removed_count += hi - lo;
        }
        std::sort(removed.begin(), removed.end());
        std::int64_t radix = static_cast<std::int64_t>(region.size() - removed_count);
        if (radix <= 0) return {};
        std::int64_t digit = r % radix;
        std::size_t pos = static_cast<std::size_t>(digit);
        for (const auto &run : removed) {
            // Each run starting at or before the position shifts it past that run; e.g. region
            // {2,4,6,8} with 4 chosen maps digit 1 to 6.
            if (run.first > pos) break;
            pos += run.second - run.first;
        }
        chosen.push_back(region[pos]);
        r = (r - digit) / radix;
    }
    std::reverse(chosen.begin(), chosen.end());
    return chosen;
}

}  // namespace forge_core
