// The grammar of Python's float() and int() for ASCII texts, decided without
// the interpreter. A verdict of Defer means "ask the interpreter": the text is
// in the grammar but its value needs its rules (range, digit limits).
#pragma once

#include <cstddef>

namespace array_kit {

enum class TextVerdict { Accept, Reject, Defer };

// float(text): Accept with *value set, Reject where float() raises ValueError.
TextVerdict parse_float_text(const char *text, size_t size, double *value);
// int(text) in base 10: Accept where it succeeds, Reject where it raises ValueError.
TextVerdict check_int_text(const char *text, size_t size);

}  // namespace array_kit
