// Open addressing from a 64-bit key to a position among distinct values, for
// the counting and lookup kernels. Plain C++; keys that may collide (texts
// hashed to 64 bits) are told apart by the caller's `same`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class PositionTable {
public:
    // Room for `expected` keys before the first growth.
    explicit PositionTable(std::size_t expected = 512) {
        std::size_t n = 16;
        while (n < expected * 2) n *= 2;
        slots_.assign(n, Slot{0, -1});
        mask_ = n - 1;
    }

    // The position of the value the candidate equals (same(position) says
    // whether a stored position with this key holds it), or `fresh` once
    // recorded as new.
    template <class Same>
    std::int64_t find_or_add(std::uint64_t key, std::int64_t fresh, Same &&same) {
        std::uint64_t i = mix(key) & mask_;
        while (slots_[i].pos >= 0) {
            if (slots_[i].key == key && same(slots_[i].pos)) return slots_[i].pos;
            i = (i + 1) & mask_;
        }
        slots_[i] = Slot{key, fresh};
        if (++filled_ * 2 > slots_.size()) grow();
        return fresh;
    }

    // The same for keys that are the values themselves.
    std::int64_t find_or_add(std::uint64_t key, std::int64_t fresh) {
        return find_or_add(key, fresh, [](std::int64_t) { return true; });
    }

    // The position recorded for the key, or -1.
    std::int64_t find(std::uint64_t key) const {
        std::uint64_t i = mix(key) & mask_;
        while (slots_[i].pos >= 0) {
            if (slots_[i].key == key) return slots_[i].pos;
            i = (i + 1) & mask_;
        }
        return -1;
    }

private:
    struct Slot {
        std::uint64_t key;
        std::int64_t pos;
    };

    static std::uint64_t mix(std::uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ULL;
        k ^= k >> 33;
        return k;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2, Slot{0, -1});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot &s : old) {
            if (s.pos < 0) continue;
            std::uint64_t i = mix(s.key) & mask_;
            while (slots_[i].pos >= 0) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::uint64_t mask_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace qv
