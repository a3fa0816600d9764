#pragma once
// The number conversions of the input formats, as C's strtod and strtol
// read them: leading white space, an optional sign, and whatever follows the
// number ignored. All take NUL-terminated text.
#include <array>

#include "scene/math.h"

// strtod: 0.0 when the text does not begin with a number.
[[nodiscard]] double parseFloat(const char* text);
// strtol with base detection (0x hexadecimal, leading 0 octal), on a 64-bit
// long; 0 when there is no number.
[[nodiscard]] long parseInteger(const char* text);
// strtol in base 10.
[[nodiscard]] long parseDecimal(const char* text);
// strtol(text, end, 0) and strtof(text, end) exactly, with a faster path
// for the plain decimal forms that mesh files are made of.
[[nodiscard]] long scanInteger(const char* text, char** end);
// The value of each byte as a hexadecimal digit, -1 for any other.
inline constexpr auto HEX_DIGIT_VALUES = [] {
    std::array<signed char, 256> values{};
    values.fill(-1);
    for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<signed char>(c);
    for (int c = 0; c < 6; ++c) {
        values['a' + c] = static_cast<signed char>(10 + c);
        values['A' + c] = static_cast<signed char>(10 + c);
    }
    return values;
}();
// scanInteger with its most common cases inline: blanks, then a decimal
// number of at most 18 digits that does not begin with 0, or a hexadecimal
// one of 1 to 15 digits after "0x" (a PLG colour code): no sign, no octal,
// no overflow. Everything else is scanInteger's.
[[nodiscard, gnu::always_inline]] inline long scanIntegerInline(const char* text, char** end) {
    const char* p = text;
    while (*p == ' ') ++p;
    auto digit = static_cast<unsigned>(*p - '1');
    if (digit < 9) {
        unsigned long value = digit + 1;
        const char* q = p + 1;
        while ((digit = static_cast<unsigned>(*q - '0')) < 10) {
            value = value * 10 + digit;
            ++q;
        }
        if (q - p <= 18) {
            *end = const_cast<char*>(q);
            return static_cast<long>(value);
        }
    } else if (*p == '0' && (p[1] | 0x20) == 'x') { // "0x" or "0X"
        unsigned long value = 0;
        const char* const digits = p + 2;
        const char* q = digits;
        for (int d; (d = HEX_DIGIT_VALUES[static_cast<unsigned char>(*q)]) >= 0; ++q)
            value = value * 16 + static_cast<unsigned>(d); // wraps only past 15 digits
        if (q > digits && q - digits <= 15) {
            *end = const_cast<char*>(q);
            return static_cast<long>(value);
        }
    }
    return scanInteger(text, end);
}
[[nodiscard]] float scanFloat(const char* text, char** end);
// The same for a text that ends with a NUL before limit, the end of the
// buffer that holds it: the buffer's size spares a search for the number's
// end.
[[nodiscard]] float scanFloat(const char* text, const char* limit, char** end);
// strtol(text, end, 10).
[[nodiscard]] long scanDecimal(const char* text, char** end);
// A long narrowed as a C cast to int does: the low 32 bits.
[[nodiscard]] int toInt(long v);

// Light intensities (ambient, light) are given in steps of 1/128.
inline constexpr double INTENSITY_UNIT = 1.0 / 128;
// An intensity given in steps, computed in double and stored as float.
[[nodiscard]] constexpr float intensityFromSteps(float steps) {
    return toFloat(static_cast<double>(steps) * INTENSITY_UNIT);
}
