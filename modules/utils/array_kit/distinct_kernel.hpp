// Counting distinct numbers in a strided buffer, the way np.unique groups
// them (-0.0 equals 0.0, every NaN is one value). Plain C++: no Python here.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace array_kit::distinct {

// An open-addressing set of 64-bit keys; one key value serves as the empty
// marker and is tracked apart.
class KeySet {
public:
    KeySet() : slots_(kInitial, kEmpty), shift_(64 - kInitialBits) {}

    // Adds the key; true when it was not there yet.
    bool insert(std::uint64_t key) {
        if (key == kEmpty) {
            if (has_empty_key_) return false;
            has_empty_key_ = true;
            ++size_;
            return true;
        }
        const std::uint64_t mask = slots_.size() - 1;
        std::uint64_t i = slot_of(key);
        while (true) {
            std::uint64_t s = slots_[i];
            if (s == key) return false;
            if (s == kEmpty) break;
            i = (i + 1) & mask;
        }
        slots_[i] = key;
        ++size_;
        if (++filled_ * 2 > slots_.size()) grow();
        return true;
    }

    std::int64_t size() const { return size_; }

private:
    static constexpr unsigned kInitialBits = 10;
    static constexpr std::size_t kInitial = std::size_t{1} << kInitialBits;
    static constexpr std::uint64_t kEmpty = 0x9e3779b97f4a7c15ULL;

    // Fibonacci hashing on the key folded onto itself, so that keys differing
    // only in their high bits (small whole doubles) spread too.
    std::uint64_t slot_of(std::uint64_t key) const {
        return ((key ^ (key >> 29)) * 0x9e3779b97f4a7c15ULL) >> shift_;
    }

    void grow() {
        std::vector<std::uint64_t> old(slots_.size() * 2, kEmpty);
        old.swap(slots_);
        --shift_;
        const std::uint64_t mask = slots_.size() - 1;
        for (std::uint64_t key : old) {
            if (key == kEmpty) continue;
            std::uint64_t i = slot_of(key);
            while (slots_[i] != kEmpty) i = (i + 1) & mask;
            slots_[i] = key;
        }
    }

    std::vector<std::uint64_t> slots_;
    unsigned shift_;
    std::size_t filled_ = 0;
    std::int64_t size_ = 0;
    bool has_empty_key_ = false;
};

inline std::uint64_t key_of(double x) {
    if (std::isnan(x)) return 0x7ff8000000000000ULL;
    if (x == 0.0) return 0;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}
inline std::uint64_t key_of(float x) { return key_of(static_cast<double>(x)); }
inline std::uint64_t key_of(bool x) { return x ? 1 : 0; }

// One byte of a boolean buffer: numpy reads any non-zero byte as True.
struct BoolByte {
    std::uint8_t byte;
};
inline std::uint64_t key_of(BoolByte x) { return x.byte != 0 ? 1 : 0; }
template <class T>
inline std::uint64_t key_of(T x) {
    return static_cast<std::uint64_t>(x);
}

// Distinct values among n elements at data, `stride` bytes apart; stops
// once the count exceeds limit (limit < 0: no limit).
template <class T>
std::int64_t count_strided(const char *data, std::int64_t n, std::int64_t stride, std::int64_t limit, KeySet &set) {
    const bool capped = limit >= 0;
    for (std::int64_t i = 0; i < n; ++i) {
        T v;
        std::memcpy(&v, data + i * stride, sizeof v);
        if (set.insert(key_of(v)) && capped && set.size() > limit) break;
    }
    return set.size();
}

// The same over rows x cols elements with the given byte strides.
template <class T>
std::int64_t count(const char *data, std::int64_t rows, std::int64_t cols, std::int64_t row_stride,
                   std::int64_t col_stride, std::int64_t limit) {
    KeySet set;
    if (cols == 1) return count_strided<T>(data, rows, row_stride, limit, set);
    for (std::int64_t i = 0; i < rows; ++i) {
        count_strided<T>(data + i * row_stride, cols, col_stride, limit, set);
        if (limit >= 0 && set.size() > limit) break;
    }
    return set.size();
}

}  // namespace array_kit::distinct
