#include "text_numbers.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace array_kit {

namespace {

// The interpreter strips these around number texts (not \x1c-\x1f, which
// str.isspace() accepts but float() and int() refuse in ASCII texts).
inline bool is_space(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }
inline bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Below the smallest limit sys.set_int_max_str_digits() accepts.
constexpr size_t kIntDigitsSafe = 600;

void trim(const char *&b, const char *&e) {
    while (b < e && is_space(*b)) ++b;
    while (e > b && is_space(e[-1])) --e;
}

bool equals_folded(const char *b, const char *e, const char *word) {
    for (; b < e; ++b, ++word) {
        if (!*word) return false;
        char ch = *b;
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (ch != *word) return false;
    }
    return !*word;
}

// digit ('_'? digit)*; false when there is none or an underscore is misplaced.
bool skip_digits(const char *&p, const char *e, bool &underscores) {
    if (p == e || !is_digit(*p)) return false;
    ++p;
    while (p < e) {
        if (is_digit(*p)) {
            ++p;
        } else if (*p == '_' && p + 1 < e && is_digit(p[1])) {
            underscores = true;
            p += 2;
        } else {
            break;
        }
    }
    return true;
}

TextVerdict convert(const char *first, const char *last, double *value) {
    double parsed = 0.0;
    auto [end, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (ec != std::errc() || end != last) return TextVerdict::Defer;  // out of range: the interpreter's rules
    *value = parsed;
    return TextVerdict::Accept;
}

}  // namespace

TextVerdict parse_float_text(const char *text, size_t size, double *value) {
    const char *b = text, *e = text + size;
    trim(b, e);
    if (b == e) return TextVerdict::Reject;
    const char *number = b;  // from_chars takes a leading '-' but no '+'
    bool negative = false;
    if (*b == '+' || *b == '-') {
        negative = *b == '-';
        ++b;
        if (!negative) number = b;
    }
    if (b == e) return TextVerdict::Reject;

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
    bool underscores = false;
    const bool int_digits = is_digit(*p);
    if (int_digits) skip_digits(p, e, underscores);
    bool frac_digits = false;
    if (p < e && *p == '.') {
        ++p;
        if (p < e && is_digit(*p)) frac_digits = skip_digits(p, e, underscores);
    }
    if (!int_digits && !frac_digits) return TextVerdict::Reject;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < e && (*p == '+' || *p == '-')) ++p;
        if (!skip_digits(p, e, underscores)) return TextVerdict::Reject;
    }
    if (p != e) return TextVerdict::Reject;
    if (!underscores) return convert(number, e, value);

    std::string clean;
    clean.reserve(static_cast<size_t>(e - number));
    for (const char *q = number; q < e; ++q)
        if (*q != '_') clean.push_back(*q);
    return convert(clean.data(), clean.data() + clean.size(), value);
}

TextVerdict check_int_text(const char *text, size_t size) {
    const char *b = text, *e = text + size;
    trim(b, e);
    if (b < e && (*b == '+' || *b == '-')) ++b;
    if (b == e || !is_digit(*b)) return TextVerdict::Reject;
    const char *p = b;
    ++p;
    while (p < e) {
        if (is_digit(*p))
            ++p;
        else if (*p == '_' && p + 1 < e && is_digit(p[1]))
            p += 2;
        else
            return TextVerdict::Reject;
    }
    if (static_cast<size_t>(e - b) > kIntDigitsSafe) return TextVerdict::Defer;
    return TextVerdict::Accept;
}

}  // namespace array_kit
