// A read-only map from word bytes to a row of the vector table: open
// addressing over a power-of-two table, built once per column pass.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace prose::kernels {

class WordRows {
public:
    explicit WordRows(std::size_t words) {
        std::size_t capacity = 16;
        while (capacity < words * 2) capacity <<= 1;
        slots_.resize(capacity);
        mask_ = capacity - 1;
    }

    // The first insertion of a word wins; the caller inserts distinct words.
    void insert(std::string_view word, std::ptrdiff_t row) {
        const std::uint64_t h = hash(word);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            Slot &s = slots_[i];
            if (s.row < 0) {
                s = Slot{h, word.data(), word.size(), row};
                return;
            }
            if (s.hash == h && same(s, word)) return;
        }
    }

    // The word's row, or -1.
    std::ptrdiff_t find(std::string_view word) const {
        const std::uint64_t h = hash(word);
        for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
            const Slot &s = slots_[i];
            if (s.row < 0) return -1;
            if (s.hash == h && same(s, word)) return s.row;
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        const char *data = nullptr;
        std::size_t size = 0;
        std::ptrdiff_t row = -1;
    };

    static bool same(const Slot &s, std::string_view word) {
        return s.size == word.size() && std::memcmp(s.data, word.data(), word.size()) == 0;
    }

    // FNV-1a, then a final mix so that the low bits spread.
    static std::uint64_t hash(std::string_view word) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char ch : word) h = (h ^ ch) * 1099511628211ull;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ull;
        return h ^ (h >> 32);
    }

    std::vector<Slot> slots_;
    std::size_t mask_;
};

}  // namespace prose::kernels
