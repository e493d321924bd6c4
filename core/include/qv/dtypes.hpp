// Dispatch on a numpy dtype's kind and item size to the C++ type that holds
// its values, for kernels written once as templates.
#pragma once

#include <cstdint>

namespace qv {

// Integers of magnitude up to this bound are held exactly by a double, so a
// value test on them may compare doubles.
constexpr long long kMaxExactInt = 1LL << 53;

// Calls f(T{}) for float64/float32 and the signed and unsigned integers of
// 1 to 8 bytes and returns its result; false for any other dtype (float16,
// bool, texts, objects, dates), which the caller handles itself.
template <class F>
bool visit_number_dtype(char kind, long itemsize, F &&f) {
    switch (kind) {
        case 'f':
            if (itemsize == 8) return f(double{});
            if (itemsize == 4) return f(float{});
            return false;
        case 'i':
            if (itemsize == 8) return f(std::int64_t{});
            if (itemsize == 4) return f(std::int32_t{});
            if (itemsize == 2) return f(std::int16_t{});
            if (itemsize == 1) return f(std::int8_t{});
            return false;
        case 'u':
            if (itemsize == 8) return f(std::uint64_t{});
            if (itemsize == 4) return f(std::uint32_t{});
            if (itemsize == 2) return f(std::uint16_t{});
            if (itemsize == 1) return f(std::uint8_t{});
            return false;
        default:
            return false;
    }
}

}  // namespace qv
