/*
 * Decides by hand whether an ASCII text is a base-10 integer that int() accepts, and hands the
 * float grammar to float_text::parse. Each verdict is Accept, Reject, or Defer when the text is
 * long enough that the interpreter's digit limit could apply.
 */
#include "text_numbers.hpp"

#include "float_text_parser.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

using float_text::is_digit;
using float_text::is_space;

// Below the smallest limit sys.set_int_max_str_digits() accepts.
constexpr size_t kIntDigitsSafe = 600;

void trim(const char *&b, const char *&e) {
    while (b < e && is_space(*b)) ++b;
    while (e > b && is_space(e[-1])) --e;
}

}}  // namespace

TextVerdict parse_float_text(const char *text, size_t size, double *value) {
    return float_text::parse(text, size, value);
}

// Leading and trailing spaces and one sign are allowed, and the first character after them must be
// a digit. Underscores may appear only singly between digits: '1_000' passes, while '1__0', '1_'
// and '_1' are rejected.
TextVerdict check_int_text(const char *text, size_t size) {
    using namespace QV_FILE_NS;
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
    // The count includes underscores, so for example 601 characters of digits and underscores
    // defer.
    if (static_cast<size_t>(e - b) > kIntDigitsSafe) return TextVerdict::Defer;
    return TextVerdict::Accept;
}

}  // namespace array_kit
