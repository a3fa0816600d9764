// The fast number readers against the C library they stand in for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "readers/numbers.h"

namespace {

// The length runs from 0 to maxLength inclusive, so empty texts come up as well. The alphabet must
// not be empty, as its size is a divisor. A character listed twice is drawn twice as often.
std::string randomNumberText(std::mt19937& random, std::string_view alphabet, int maxLength) {
    std::string s;
    const int length = static_cast<int>(random() % static_cast<unsigned>(maxLength + 1));
    for (int i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    return s;
}

// Holds both integer readers to strtol with base 0, where 0x means hexadecimal and a leading 0
// octal. The end offset counts as much as the value: "0x1g" must give 1 and stop at the g. A
// failed ASSERT leaves this helper but not the calling loop, so later texts are still tried.
void expectSameInteger(const std::string& s) {
    char* fastEnd = nullptr;
    char* libEnd = nullptr;
    const long fast = scanInteger(s.c_str(), &fastEnd);
    const long lib = std::strtol(s.c_str(), &libEnd, 0);
    ASSERT_EQ(fast, lib) << '"' << s << '"';
    ASSERT_EQ(fastEnd - s.c_str(), libEnd - s.c_str()) << '"' << s << '"';
    // The inline form, which reads plain decimals itself, the same.
    char* inlineEnd = nullptr;
    ASSERT_EQ(scanIntegerInline(s.c_str(), &inlineEnd), lib) << "inline: \"" << s << '"';
    ASSERT_EQ(inlineEnd - s.c_str(), libEnd - s.c_str()) << "inline: \"" << s << '"';
}

// Compares the bits of the floats and not their values, since 0 == -0 would hide a lost sign.
void expectSameFloat(const std::string& s) {
    char* fastEnd = nullptr;
    char* libEnd = nullptr;
    const float fast = scanFloat(s.c_str(), &fastEnd);
    const float lib = std::strtof(s.c_str(), &libEnd);
    std::uint32_t a, b;
    std::memcpy(&a, &fast, 4);
    std::memcpy(&b, &lib, 4);
    // NaN has many bit patterns, so two NaNs count as equal whatever their bits are.
    if (std::isnan(fast) && std::isnan(lib)) a = b;
    ASSERT_EQ(a, b) << '"' << s << "\" " << fast << " vs " << lib;
    ASSERT_EQ(fastEnd - s.c_str(), libEnd - s.c_str()) << '"' << s << '"';
    // Told where its buffer ends, past the NUL, with digits after it that
    // are not part of the text.
    std::string buffer = s + '\0' + "123e4";
    char* boundedEnd = nullptr;
    // The end handed over lies six bytes past the text, so a reader that takes several bytes at a
    // time has room to do so but must still stop at the NUL. For "12" the buffer holds 12, NUL,
    // 123e4, and the result must be 12 with an end offset of 2.
    const float bounded = scanFloat(buffer.c_str(), buffer.data() + buffer.size(), &boundedEnd);
    std::memcpy(&a, &bounded, 4);
    if (std::isnan(bounded) && std::isnan(lib)) a = b;
    ASSERT_EQ(a, b) << '"' << s << "\" bounded: " << bounded << " vs " << lib;
    ASSERT_EQ(boundedEnd - buffer.c_str(), libEnd - s.c_str()) << '"' << s << '"';
}

} // namespace

TEST(ScanNumbers, IntegersAsStrtolWithBaseDetection) {
    // The table holds the edges of the format: signs and prefixes with no digits after them,
    // values at and just past the limits of a 64-bit long, where strtol clamps, and digits that do
    // not fit the base. "0128" is octal 012, so it gives 10 and stops at the 8.
    for (const char* s :
         {"0", "00", "08", "010", "0x", "0x1g", "0X1F", "-0", "+0", "-", "+", "", " \t ", "- 1",
          "x1", " \t\n12", "123456789012345678", "1234567890123456789", "99999999999999999999",
          "-9223372036854775808", "9223372036854775807", "9223372036854775808", "7abc",
          "0x7fffffffffffffff", "0x8000000000000000", "0xFFFFFFFFFFFFFFFFF", "0x1A05", "-0x10",
          "0777777777777777777777", "01777777777777777777777", "0128", "0x 1", "", "  ", "+-1",
          "-+1", "1 2",
          // Hexadecimal, as colour codes give it, at the bounds of its inline
          // reading: 15 digits, 16, a first digit that is none.
          "0x0", "  0x1A05 3 1 2", "0xFFFFFFFFFFFFFFF", "0x1000000000000000", "0x00000000000000001",
          "0Xg", "0x:", "0x@", "0x`", "0xG1"})
        expectSameInteger(s);
    // The seed is fixed, so a failing text comes up again on the next run.
    std::mt19937 random(11);
    for (int i = 0; i < 400000; ++i) {
        expectSameInteger(randomNumberText(random, "0123456789-+ xX8", 8));
        // Up to 18 digits follow the prefix, while 64 bits hold 16, so overflow is reached as
        // well. The g in the alphabet ends the number early.
        expectSameInteger("0x" + randomNumberText(random, "0123456789abcdefABCDEFg", 18));
        // The 8 is no octal digit, so it ends the number wherever it falls.
        expectSameInteger("0" + randomNumberText(random, "012345678", 23));
        expectSameInteger(randomNumberText(random, "0123456789", 22));
        // As colour codes give them: blanks, then hexadecimal digits.
        expectSameInteger(randomNumberText(random, " ", 2) + randomNumberText(random, "0", 1) +
                          randomNumberText(random, "xX", 1) +
                          randomNumberText(random, "0123456789abcdefABCDEF", 17) +
                          randomNumberText(random, " g/:@G`\t", 2));
        // As polygon lines give them: blanks, then digits, then more.
        expectSameInteger(
            randomNumberText(random, " ", 3) + randomNumberText(random, "123456789", 1) +
            randomNumberText(random, "0123456789", 20) + randomNumberText(random, " \t0x-", 3));
    }
}

TEST(ScanNumbers, FloatsAsStrtof) {
    // "1e" and "1e+" must give 1 and end before the e, as an exponent without digits is not part
    // of the number. "7e-46" lies below half the smallest float and becomes 0, and "3.4028236e38"
    // rounds past the largest one to infinity. "16777217" is 2^24 + 1, a tie between two floats
    // that goes to the even one, 16777216.
    for (const char* s : {"0",
                          "-0",
                          "+0",
                          "1.5",
                          ".5",
                          "5.",
                          ".",
                          "-.",
                          "+.5",
                          "1e5",
                          "1e",
                          "1e+",
                          "1e-",
                          "1.e5",
                          "1e999",
                          "-1e999",
                          "1e-999",
                          "1e-45",
                          "1.4e-45",
                          "7e-46",
                          "3.4028235e38",
                          "3.4028236e38",
                          "0x10",
                          "-0x10",
                          "  0X1p3",
                          "0x",
                          "-0",
                          " -7.25",
                          "0x1p3",
                          "inf",
                          "-INF",
                          "nan",
                          "infinity",
                          "+-1",
                          "--1",
                          " \t 2.5abc",
                          "1.0000000596046448",
                          "16777217",
                          "0.1e1e1",
                          "1..2",
                          ""})
        expectSameFloat(s);
    std::mt19937 random(13);
    for (int i = 0; i < 400000; ++i) {
        expectSameFloat(randomNumberText(random, "0123456789.eE+- ", 14));
        expectSameFloat(randomNumberText(random, "0123456789", 30));
        expectSameFloat(randomNumberText(random, "0123456789.", 12));
    }
    // Short decimals of up to 7 digits and 10 after the point, as PLG files
    // hold them, and those just past either bound.
    for (int i = 0; i < 400000; ++i) {
        // after runs from 0 to 11 and digits from 1 to 8, one past each bound.
        const int after = static_cast<int>(random() % 12);
        const int digits = 1 + static_cast<int>(random() % 8);
        std::uint32_t scale = 1;
        for (int d = 0; d < digits; ++d) scale *= 10;
        // Dividing a whole number by a power of ten and printing it with as many decimals gives
        // its digits back: 123 with after 5 becomes "0.00123".
        const double v = static_cast<double>(random() % scale) / std::pow(10.0, after);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.*f", random() % 2 ? "-" : "", after, v);
        expectSameFloat(buf);
        // The same digits with an exponent, which the plain decimal form lacks.
        expectSameFloat(std::string(buf) + "e1");
    }
    for (const char* s : {"9999999", "9999999.", "16777215", "16777216", "0.9999999", "1.0000000",
                          "-0.0000000001", "0.00000000001", "1234567.8", "0.1", "0.3", "-1e0"})
        expectSameFloat(s);
    // Long decimals, as meshes converted from other formats hold them (up to
    // 19 digits and 22 after the point, and just past), and the decimals
    // nearest the midpoints between two floats, where a double's rounding
    // may land on the midpoint itself.
    for (int i = 0; i < 400000; ++i) {
        char buf[64];
        // From 8 to 23 decimals, so that 22 is passed by one.
        const int after = 8 + static_cast<int>(random() % 16);
        const double v =
            static_cast<double>(random()) / 4294967296.0 * std::pow(10.0, random() % 6);
        std::snprintf(buf, sizeof buf, "%s%.*f", random() % 2 ? "-" : "", after, v);
        expectSameFloat(buf);
        // These bits give positive normal floats from 2^-43 up to just below 2^41, spread evenly
        // over the exponents.
        const std::uint32_t bits = 0x2A000000u + static_cast<std::uint32_t>(random() % 0x2A000000u);
        float f;
        std::memcpy(&f, &bits, 4);
        // The midpoint needs one bit more than a float holds, so a double keeps it exactly.
        const double midpoint =
            (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
        std::snprintf(buf, sizeof buf, "%.*g", 15 + static_cast<int>(random() % 5), midpoint);
        // %g changes to exponent form for very small or large values, and those are left out of
        // this group.
        if (!std::strchr(buf, 'e')) expectSameFloat(buf);
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(random() % 23), midpoint);
        expectSameFloat(buf);
    }
    // Decimals of 17 to 19 digits, whose digits a double rounds before the
    // division: the decimals nearest a midpoint between two floats and
    // those a few units of their last digit away, on either side.
    for (int i = 0; i < 300000; ++i) {
        // Here the floats run from 2^-10 up to just below 2^58, which has 18 digits before the
        // point.
        const std::uint32_t bits = 0x3A800000u + static_cast<std::uint32_t>(random() % 0x22000000u);
        float f;
        std::memcpy(&f, &bits, 4);
        const double midpoint =
            (static_cast<double>(f) + static_cast<double>(std::nextafter(f, 1e30f))) / 2;
        // The number of digits before the point, as in 3 for 123.4. It is 0 or less for a midpoint
        // below 1, where the printed 0 still takes one place, hence the max below.
        const int whole = static_cast<int>(std::floor(std::log10(midpoint))) + 1;
        const int after = 17 + static_cast<int>(random() % 3) - std::max(whole, 1);
        // A midpoint with 18 whole digits and a wanted total of 17 gives -1 decimals, and such a
        // round is skipped.
        if (after < 0 || after > 22) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", after, midpoint);
        // With the point taken out, the text is a whole number of at most 19 digits, which fits in
        // 64 unsigned bits, so the last digit can be stepped exactly.
        std::string digits(buf);
        const std::size_t point = digits.find('.');
        if (point != std::string::npos) digits.erase(point, 1);
        const std::uint64_t base = std::stoull(digits);
        for (int step = -3; step <= 3; ++step) {
            // A negative step wraps when cast to unsigned, and the sum wraps back, so adding -3
            // still gives base - 3.
            std::string text = std::to_string(base + static_cast<std::uint64_t>(step));
            // to_string drops leading zeros. They are put back so that the point returns to its
            // old index.
            if (text.size() < digits.size()) text.insert(0, digits.size() - text.size(), '0');
            if (text.size() != digits.size()) continue;
            if (point != std::string::npos) text.insert(point, 1, '.');
            expectSameFloat(text);
        }
    }
    // 1152921573326323712 is 2^60 + 2^36, halfway between the floats 2^60 and 2^60 + 2^37, so it
    // goes to the even one, 2^60. The text ending in 713 must round up, yet doubles are 256 apart
    // here and would turn it into the midpoint first.
    for (const char* s :
         {"1152921573326323712", "1152921573326323711", "1152921573326323713",
          "1152921573326323712.0", "-115292157332632371.2", "0.1152921573326323712"})
        expectSameFloat(s);
    // The texts with ':' and '/' put the neighbours of '9' and '0' in ASCII among the digits,
    // where a loose range check would take them for digits. 9007199254740993 is 2^53 + 1, the
    // first whole number a double cannot hold.
    for (const char* s :
         {"0.0869824109375", "-0.136014680859", "9007199254740991", "9007199254740993",
          "0.1234567890123456789", "0.00000000000000000000001", "1234567890123456789",
          "12345678901234567890", "0.5000000000000000001", "-0.00000000", "0.12345678",
          "0.123456789012345678", "12.345678901234567", "1.2345678x9", "0.1234567812345678",
          "0.1234567:12345", "0.12345678?1234", "-0.0000000/12", "0.98765432:"})
        expectSameFloat(s);
    // Every float's shortest text and its neighbours' long texts.
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        std::memcpy(&f, &bits, 4);
        // The random bits may be an infinity or a NaN, which have no decimal text.
        if (!std::isfinite(f)) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
        expectSameFloat(buf);
        // The longest text, for the lowest float, has a sign, 39 digits, a point and 20 decimals,
        // 61 characters, and so fits in buf.
        std::snprintf(buf, sizeof buf, "%.20f", static_cast<double>(f));
        expectSameFloat(buf);
    }
}
