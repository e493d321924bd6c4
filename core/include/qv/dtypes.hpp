// Dispatch on a numpy dtype's kind and item size to the C++ type that holds
// its values, for kernels written once as templates.
#pragma once

#include <Python.h>  // PY_LITTLE_ENDIAN

#include <cstdint>
#include <type_traits>

namespace qv {

// A numpy dtype's byteorder character means this machine's order: '=' and
// '|' (single bytes, objects) always, '<' or '>' when it is the one we run on.
constexpr bool native_byte_order(char byteorder) {
    return byteorder == '=' || byteorder == '|' || (byteorder == '<') == (PY_LITTLE_ENDIAN == 1);
}

constexpr long long kMaxExactInt = 1LL << 53;
// The integer is the only one its double stands for, so a value test may
// compare doubles in its place. 2**53 itself converts exactly, but 2**53 + 1
// rounds to the same double, so the bound is excluded.
template <class Int>
constexpr bool exact_as_double(Int v) {
    if constexpr (std::is_signed_v<Int>)
        return v > -kMaxExactInt && v < kMaxExactInt;
    else
        return v < static_cast<unsigned long long>(kMaxExactInt);
}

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
