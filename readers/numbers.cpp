#include "readers/numbers.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "scene/text.h"

double parseFloat(const char* text) { return std::strtod(text, nullptr); }

long parseInteger(const char* text) { return std::strtol(text, nullptr, 0); }

long parseDecimal(const char* text) { return std::strtol(text, nullptr, 10); }

long scanDecimal(const char* text, char** end) { return std::strtol(text, end, 10); }

int toInt(long v) {
    return static_cast<int>(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu)));
}

namespace {

int hexDigit(char c) { return HEX_DIGIT_VALUES[static_cast<unsigned char>(c)]; }

} // namespace

long scanInteger(const char* text, char** end) {
    const char* p = text;
    while (isCSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p >= '1' && *p <= '9') {
        // Decimal, the common case: up to 18 digits cannot overflow.
        long value = 0;
        int digits = 0;
        for (unsigned d; (d = static_cast<unsigned>(*p - '0')) < 10; ++p) {
            if (++digits > 18) return std::strtol(text, end, 0);
            value = value * 10 + static_cast<long>(d);
        }
        *end = const_cast<char*>(p);
        return negative ? -value : value;
    }
    int base;
    int maxDigits;
    if (*p == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0) {
        base = 16;
        maxDigits = 15;
        p += 2;
    } else if (*p == '0') {
        base = 8;
        maxDigits = 20;
    } else {
        // No digit after the blanks and the sign: strtol converts nothing,
        // returns 0 and leaves the end at the start of the text, as at the
        // first index that a short polygon line does not give.
        *end = const_cast<char*>(text);
        return 0;
    }
    long value = 0;
    int digits = 0;
    for (int d; (d = hexDigit(*p)) >= 0 && d < base; ++p) {
        // Numbers long enough to overflow are left to the C library.
        if (++digits > maxDigits) return std::strtol(text, end, 0);
        value = value * base + d;
    }
    *end = const_cast<char*>(p);
    return negative ? -value : value;
}

namespace {

// The powers of ten that a float holds exactly.
constexpr float EXACT_POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

constexpr double EXACT_DOUBLE_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of the eight decimal digits at p, or -1 when one of the eight
// bytes is no digit: all eight at once, little-endian.
std::int64_t eightDigits(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    constexpr std::uint64_t ZEROS = 0x3030303030303030u;
    constexpr std::uint64_t HIGH = 0xF0F0F0F0F0F0F0F0u;
    // Each byte 0x30 to 0x39: its high half 3, and adding 6 keeps it so.
    if ((v & HIGH) != ZEROS || ((v + 0x0606060606060606u) & HIGH) != ZEROS) return -1;
    v -= ZEROS;
    v = (v * 10) + (v >> 8); // pairs of digits
    v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::int64_t>(v & 0xFFFFFFFFu);
}

// How many units of a double's last place from a float midpoint a double
// quotient of rounded digits is left to the full conversion: twice its
// bound of error.
constexpr std::uint64_t NEAR_MIDPOINT = 4;

// A plain decimal number without an exponent, as the float nearest its
// value, as strtof rounds it; false for any other text, which the full
// conversion reads.
// - At most 7 digits and 10 after the point ("-12.5", "0.001234"): its
//   digits make an integer below 2^24 and the power of ten of its point is
//   exact in a float, so one float division rounds the exact quotient once.
// - Up to 19 digits and 22 after the point (meshes converted from other
//   formats carry 13 to 19): its digits below 2^53 and the power of ten
//   are exact in a double, so one division gives the double d nearest the
//   exact quotient x. Rounding d to float rounds x the same way unless a
//   float midpoint (a double too) lies between x and d or on either: d is
//   the nearest double to x, so that midpoint would be d itself, which is
//   left to the full conversion. Digits of 2^53 or more are rounded to a
//   double first: d is then within 2 units of its last place of x, and a
//   d within NEAR_MIDPOINT units of a midpoint is left to the full
//   conversion. The quotient of digits that are not all 0 is at least
//   1e-22, far above the floats that lose precision, and below 1e19, far
//   below the largest.
bool plainDecimal(const char* number, const char* last, float& value, const char*& end) {
    const char* p = number;
    const bool negative = p < last && *p == '-';
    if (negative) ++p;
    std::uint64_t digits = 0;
    int count = 0;
    int afterPoint = 0;
    for (; p < last && isAsciiDigit(*p); ++p) {
        if (++count > 19) return false;
        digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p < last && *p == '.') {
        ++p;
        if constexpr (std::endian::native == std::endian::little) {
            for (std::int64_t eight;
                 count + 8 <= 19 && last - p >= 8 && (eight = eightDigits(p)) >= 0;
                 p += 8, count += 8, afterPoint += 8)
                digits = digits * 100000000u + static_cast<std::uint64_t>(eight);
        }
        for (; p < last && isAsciiDigit(*p); ++p, ++afterPoint) {
            if (++count > 19) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        }
    }
    if (count == 0) return false;
    if (p < last && (*p == 'e' || *p == 'E')) return false;
    float magnitude;
    if (count <= 7 && afterPoint <= 10) {
        magnitude = static_cast<float>(digits) / EXACT_POWERS_OF_TEN[afterPoint];
    } else {
        if (afterPoint > 22) return false;
        // Digits of 2^53 or more are rounded once to a double before the
        // division rounds again: d then lies within two units of its last
        // place of x, and so does a midpoint between them.
        const bool exactDigits = digits < (std::uint64_t{1} << 53);
        const double d = static_cast<double>(digits) / EXACT_DOUBLE_POWERS_OF_TEN[afterPoint];
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        // The 29 bits of a double's significand below a float's: on a
        // midpoint only the highest of them is set.
        constexpr std::uint64_t BELOW_FLOAT = (std::uint64_t{1} << 29) - 1;
        constexpr std::uint64_t MIDPOINT = std::uint64_t{1} << 28;
        const std::uint64_t below = bits & BELOW_FLOAT;
        if (exactDigits ? below == MIDPOINT
                        : below + NEAR_MIDPOINT >= MIDPOINT && below <= MIDPOINT + NEAR_MIDPOINT)
            return false;
        magnitude = static_cast<float>(d);
    }
    value = negative ? -magnitude : magnitude;
    end = p;
    return true;
}

// Reads the number at text; the plain decimal number at number (text past
// its white space and a plus sign) ends at the latest at last.
float scanFloatUpTo(const char* text, const char* number, const char* last, char** end) {
    float value = 0;
    if (const char* plainEnd = nullptr; plainDecimal(number, last, value, plainEnd)) {
        *end = const_cast<char*>(plainEnd);
        return value;
    }
    const std::from_chars_result r =
        std::from_chars(number, last, value, std::chars_format::general);
    // Out of range (overflow, or underflow that strtof rounds its own way):
    // the C library decides.
    if (r.ec != std::errc()) return std::strtof(text, end);
    *end = const_cast<char*>(r.ptr);
    return value;
}

// Where the number of text begins for from_chars, or nullptr for the forms
// that only strtof reads (inf, nan, hexadecimal) and for no number.
const char* plainNumber(const char* text) {
    const char* p = text;
    while (isCSpace(*p)) ++p;
    const char* number = p; // from_chars takes a minus sign but no plus sign
    if (*p == '+')
        number = ++p;
    else if (*p == '-')
        ++p;
    const bool startsDecimal = isAsciiDigit(*p) || (*p == '.' && isAsciiDigit(p[1]));
    if (!startsDecimal || (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) return nullptr;
    return number;
}

// True when text cannot begin a number that strtof reads: after white
// space and a sign comes no digit, point, "inf" or "nan". strtof then reads
// nothing.
bool noNumber(const char* text) {
    const char* p = text;
    while (isCSpace(*p)) ++p;
    if (*p == '+' || *p == '-') ++p;
    const char c = *p;
    return !isAsciiDigit(c) && c != '.' && c != 'i' && c != 'I' && c != 'n' && c != 'N';
}

} // namespace

float scanFloat(const char* text, const char* limit, char** end) {
    // The common case first: blanks, then a digit, or a minus sign and a
    // digit, of a number that is not hexadecimal: where the number begins
    // for from_chars, as plainNumber would find it.
    const char* p = text;
    while (*p == ' ') ++p;
    const char* digits = p + (*p == '-');
    if (isAsciiDigit(*digits) && !(digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')))
        return scanFloatUpTo(text, p, limit, end);
    if (noNumber(text)) {
        *end = const_cast<char*>(text);
        return 0;
    }
    const char* number = plainNumber(text);
    // The NUL stops from_chars as any character outside a number does.
    if (!number) return std::strtof(text, end);
    return scanFloatUpTo(text, number, limit, end);
}

float scanFloat(const char* text, char** end) {
    const char* number = plainNumber(text);
    if (!number) return std::strtof(text, end);
    const char* last = number;
    if (*last == '-') ++last;
    while (isAsciiDigit(*last) || *last == '.' || *last == 'e' || *last == 'E' || *last == '+' ||
           *last == '-')
        ++last;
    return scanFloatUpTo(text, number, last, end);
}
