// float(text) for ASCII texts in one pass, without the interpreter: Python's
// grammar (surrounding ASCII whitespace, a sign, underscores only between
// digits, the inf / infinity / nan spellings in any case) and its correctly
// rounded value. Short decimals are converted exactly by one IEEE operation
// (a mantissa of at most 2^53 times or over an exact power of ten up to
// 1e22, so the single rounding is the correct one); longer ones go to
// std::from_chars, which rounds correctly too; a value out of range is left
// to the interpreter (Defer), whose rules give inf or 0 there.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "text_numbers.hpp"

namespace array_kit {
namespace float_text {

// What float() strips around a number text (not \x1c-\x1f, which
// str.isspace() accepts but float() refuses in ASCII texts).
inline bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
inline bool is_digit(char ch) { return static_cast<unsigned char>(ch - '0') < 10; }

inline bool equals_folded(const char *b, const char *e, const char *word) {
    for (; b < e; ++b, ++word) {
        if (!*word) return false;
        char ch = *b;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != *word) return false;
    }
    return !*word;
}

constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kExactMantissa = uint64_t(1) << 53;
constexpr int kMaxDigits = 19;  // any 19 digits fit in uint64_t

// The digits of the text (underscores dropped, no '+') through from_chars.
inline TextVerdict convert_long(const char *number, const char *e, bool has_underscores, double *value) {
    char local[128];
    const char *first = number, *last = e;
    std::string heap;
    if (has_underscores) {
        const size_t size = static_cast<size_t>(e - number);
        char *out = local;
        if (size > sizeof local) {
            heap.resize(size);
            out = &heap[0];
        }
        char *w = out;
        for (const char *q = number; q < e; ++q)
            if (*q != '_') *w++ = *q;
        first = out;
        last = w;
    }
    double parsed = 0.0;
    auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (ec != std::errc() || end != last) return TextVerdict::Defer;
    *value = parsed;
    return TextVerdict::Accept;
}

// digit ('_'? digit)* at p, each digit's value handed to `step`; p ends past
// the run. False, p unmoved, when p is not at a digit.
template <class Step>
inline bool digit_run(const char *&p, const char *e, bool &underscores, Step &&step) {
    if (p == e || !is_digit(*p)) return false;
    for (;;) {
        step(static_cast<unsigned>(*p - '0'));
        ++p;
        if (p == e) break;
        if (is_digit(*p)) continue;
        if (*p == '_' && p + 1 < e && is_digit(p[1])) {
            underscores = true;
            ++p;
            continue;
        }
        break;
    }
    return true;
}

// The whole grammar; `parse` sends here what its common shape does not cover.
inline TextVerdict parse_general(const char *b, const char *e, double *value) {
    if (b == e) return TextVerdict::Reject;
    bool negative = false;
    const char *number = b;  // from_chars takes a leading '-' but no '+'
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
        if (!negative) number = b;
        if (b == e) return TextVerdict::Reject;
    }

    if (!is_digit(*b) && *b != '.') {
        double special;
        if (equals_folded(b, e, "inf") || equals_folded(b, e, "infinity"))
            special = std::numeric_limits<double>::infinity();
        else if (equals_folded(b, e, "nan"))
            special = std::numeric_limits<double>::quiet_NaN();
        else
            return TextVerdict::Reject;
        *value = negative ? -special : special;
        return TextVerdict::Accept;
    }

    const char *p = b;
    uint64_t mantissa = 0;
    int significant = 0;   // digits counted from the first non-zero one
    int scale = 0;         // fraction digits taken into the mantissa
    bool underscores = false;
    auto mantissa_digit = [&](unsigned d) {
        if (significant > 0 || d != 0) ++significant;
        if (significant <= kMaxDigits) mantissa = mantissa * 10 + d;
    };
    const bool whole_digits = digit_run(p, e, underscores, mantissa_digit);
    bool fraction_digits = false;
    if (p < e && *p == '.') {
        ++p;
        fraction_digits = digit_run(p, e, underscores, [&](unsigned d) {
            mantissa_digit(d);
            ++scale;
        });
    }
    if (!whole_digits && !fraction_digits) return TextVerdict::Reject;
    int exponent = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < e && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        const bool exponent_digits = digit_run(p, e, underscores, [&](unsigned d) {
            if (exponent < 100000) exponent = exponent * 10 + static_cast<int>(d);
        });
        if (!exponent_digits) return TextVerdict::Reject;
        if (exponent_negative) exponent = -exponent;
    }
    if (p != e) return TextVerdict::Reject;

    const int power = exponent - scale;
    if (significant <= kMaxDigits && mantissa <= kExactMantissa && power >= -22 && power <= 22) {
        double d = static_cast<double>(mantissa);
        d = power < 0 ? d / kExactPowers[-power] : d * kExactPowers[power];
        *value = negative ? -d : d;
        return TextVerdict::Accept;
    }
    return convert_long(number, e, underscores, value);
}

inline TextVerdict parse(const char *text, size_t size, double *value) {
    const char *b = text, *e = text + size;
    while (b < e && is_space(*b)) ++b;
    while (e > b && is_space(e[-1])) --e;
    // common shape: sign? digits ('.' digits?)? (e sign? digits)?, at most 19
    // digits in all, no underscore
    const char *p = b;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
    uint64_t mantissa = 0;
    const char *whole = p;
    while (p < e && is_digit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    ptrdiff_t digit_count = p - whole, scale = 0;
    if (p < e && *p == '.') {
        const char *fraction = ++p;
        while (p < e && is_digit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        scale = p - fraction;
        digit_count += scale;
    }
    if (digit_count == 0 || digit_count > kMaxDigits) return parse_general(b, e, value);
    int exponent = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p < e && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        const char *first = p;
        while (p < e && is_digit(*p) && p - first < 4) exponent = exponent * 10 + (*p++ - '0');
        if (p == first) return TextVerdict::Reject;
        if (exponent_negative) exponent = -exponent;
    }
    if (p != e) return parse_general(b, e, value);
    const ptrdiff_t power = exponent - scale;
    if (mantissa > kExactMantissa || power < -22 || power > 22) return parse_general(b, e, value);
    double d = static_cast<double>(mantissa);
    d = power < 0 ? d / kExactPowers[-power] : d * kExactPowers[power];
    *value = negative ? -d : d;
    return TextVerdict::Accept;
}

}  // namespace float_text
}  // namespace array_kit
