// Distinct rows of a fixed-width UCS4 text buffer (numpy's "U" dtype), in the
// order numpy sorts them: code points compared as unsigned numbers, the
// shorter text padded with zeros. Plain C++: no Python here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text_equal.hpp"

namespace array_kit::fixed_text {

struct Groups {
    std::vector<std::int64_t> first;    // first row of each distinct text, ascending texts
    std::vector<std::int64_t> counts;   // rows per distinct text
    std::vector<std::int64_t> inverse;  // per row, the rank of its text (when asked for)
};

// Rows of `units` code points, `stride` bytes apart; padding is stored as
// zeros, so equal texts are equal buffers.
class Rows {
public:
    Rows(const char *data, std::int64_t stride, std::size_t units) : data_(data), stride_(stride), units_(units) {}

    const char *row(std::int64_t i) const { return data_ + i * stride_; }

    bool equal(std::int64_t a, std::int64_t b) const {
        return std::memcmp(row(a), row(b), units_ * sizeof(std::uint32_t)) == 0;
    }

    bool less(std::int64_t a, std::int64_t b) const {
        const char *pa = row(a), *pb = row(b);
        for (std::size_t k = 0; k < units_; ++k) {
            std::uint32_t ca, cb;
            std::memcpy(&ca, pa + k * sizeof ca, sizeof ca);
            std::memcpy(&cb, pb + k * sizeof cb, sizeof cb);
            if (ca != cb) return ca < cb;
        }
        return false;
    }

    std::uint64_t hash(std::int64_t i) const {
        const char *p = row(i);
        const std::size_t bytes = units_ * sizeof(std::uint32_t);
        std::uint64_t h = 0xcbf29ce484222325ULL;
        std::size_t k = 0;
        for (; k + 8 <= bytes; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + k, sizeof w);
            h = (h ^ w) * 0x100000001b3ULL;
            h ^= h >> 29;
        }
        if (k < bytes) {
            std::uint32_t w;
            std::memcpy(&w, p + k, sizeof w);
            h = (h ^ w) * 0x100000001b3ULL;
        }
        return h;
    }

private:
    const char *data_;
    std::int64_t stride_;
    std::size_t units_;
};

// Groups n rows by hashing, then sorts only the distinct texts.
inline Groups group(const Rows &rows, std::int64_t n, bool want_inverse) {
    PositionTable table;
    std::vector<std::int64_t> first, tally, group_of;
    if (want_inverse) group_of.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        std::int64_t fresh = static_cast<std::int64_t>(first.size());
        std::int64_t g =
            table.find_or_add(rows.hash(i), fresh, [&](std::int64_t p) { return rows.equal(first[p], i); });
        if (g == fresh) {
            first.push_back(i);
            tally.push_back(1);
        } else {
            tally[g] += 1;
        }
        if (want_inverse) group_of[i] = g;
    }
    std::vector<std::int64_t> order(first.size());
    for (std::size_t g = 0; g < order.size(); ++g) order[g] = static_cast<std::int64_t>(g);
    std::sort(order.begin(), order.end(),
              [&](std::int64_t a, std::int64_t b) { return rows.less(first[a], first[b]); });

    Groups out;
    out.first.reserve(order.size());
    out.counts.reserve(order.size());
    std::vector<std::int64_t> rank(order.size());
    for (std::size_t r = 0; r < order.size(); ++r) {
        out.first.push_back(first[order[r]]);
        out.counts.push_back(tally[order[r]]);
        rank[order[r]] = static_cast<std::int64_t>(r);
    }
    if (want_inverse) {
        out.inverse.resize(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) out.inverse[i] = rank[group_of[i]];
    }
    return out;
}

}  // namespace array_kit::fixed_text
