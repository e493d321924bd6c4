// Counting and decoding tuples of distinct integer ids, one allowed
// collection per argument, without listing them. Plain C++: the descriptor
// class takes this path for collections of machine-size ints.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace forge_core {

class CandidateSpace {
public:
    // first: argument 0's ids, sorted, repeats kept; later: each argument's
    // ids sorted and unique. Empty optional when a count leaves int64.
    static std::optional<CandidateSpace> build(const std::vector<std::vector<std::int64_t>> &args);

    std::int64_t size() const { return nodes_.empty() ? 0 : nodes_[0].size; }
    // Ids of the candidate at index in argument order; empty when index is
    // outside 0 .. size() - 1.
    std::vector<std::int64_t> decode(std::int64_t index) const;

private:
    struct Node {
        int depth;                           // argument position
        std::vector<std::int64_t> region;    // sorted
        std::int64_t count;
        std::vector<std::int64_t> level_sizes;
        std::vector<int> children;           // ascending child number
        int parent;
        std::int64_t size = 0;               // whole candidates below
    };

    bool grow(int parent, const std::vector<std::vector<std::int64_t>> &args);
    bool sum_sizes(int node);

    int arg_count_ = 0;
    std::vector<Node> nodes_;
};

}  // namespace forge_core
