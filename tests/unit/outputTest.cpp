// The "%f" and "%d" writers against the C library's own formatting.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "output/output.h"

namespace {

std::string printfFixed(double v) {
    char buf[512];
    // The intended differences: a finite value beyond the float range is
    // written as the largest float ...
    if (std::fabs(v) > static_cast<double>(FLT_MAX))
        v = std::copysign(static_cast<double>(FLT_MAX), v);
    std::snprintf(buf, sizeof buf, "%f", v);
    std::string s = buf;
    // ... and all-zero digits are written without a sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

void expectSameAsPrintf(double v) {
    ASSERT_EQ(formatFixed(v), printfFixed(v)) << "bits of the value: " << std::hexfloat << v;
}

} // namespace

TEST(FixedOutput, MatchesPrintfOverManyValues) {
    std::mt19937_64 random(20261222);
    // Any double: huge and tiny magnitudes alike.
    for (int i = 0; i < 600000; ++i) {
        std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) expectSameAsPrintf(v);
    }
    // Any float widened to double, as the writers print them.
    for (int i = 0; i < 600000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(random());
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f)) expectSameAsPrintf(static_cast<double>(f));
    }
    // Values of the size that coordinates and colours have.
    std::uniform_real_distribution<double> moderate(-20000.0, 20000.0);
    for (int i = 0; i < 600000; ++i) expectSameAsPrintf(moderate(random));
    // Exact ties at the sixth decimal (dyadic fractions), which printf
    // rounds to even, and their neighbours.
    for (int k = -300000; k <= 300000; ++k) {
        const double tie = static_cast<double>(k) / 128.0 / 1024.0; // steps of 2^-17
        expectSameAsPrintf(tie);
        expectSameAsPrintf(std::nextafter(tie, 1e9));
        expectSameAsPrintf(std::nextafter(tie, -1e9));
    }
}

// fixedAt formats values below 1e13 with integer arithmetic: the same bytes
// as the exact conversion and as printf, over every exponent of that range
// (denormals included), the edges of the range, ties and their neighbours,
// whole parts across 2^32, and millions of random values.
TEST(FixedOutput, TheIntegerFormatterMatchesTheExactOne) {
    std::size_t checked = 0;
    const auto expectSame = [&checked](double v) {
        char fast[FIXED_ROOM];
        char exact[FIXED_ROOM];
        const std::string got(fast, fixedAt(fast, v));
        ASSERT_EQ(got, std::string(exact, exactFixedAt(exact, v)))
            << "bits of the value: " << std::hexfloat << v;
        ASSERT_EQ(got, printfFixed(v)) << std::hexfloat << v;
        ++checked;
    };
    std::mt19937_64 random(4711);
    // A random mantissa under every exponent from the denormals to 2^44,
    // both signs.
    for (int i = 0; i < 3000000; ++i) {
        const std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
        const std::uint64_t exponent = random() % (1023 + 45); // 0: denormal
        const std::uint64_t sign = random() & 1;
        const std::uint64_t bits = sign << 63 | exponent << 52 | mantissa;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        expectSame(v);
    }
    // Floats scaled as the writers scale them.
    std::uniform_real_distribution<float> coordinate(-100000.0f, 100000.0f);
    for (int i = 0; i < 1000000; ++i) {
        const float f = coordinate(random);
        expectSame(static_cast<double>(f) * static_cast<double>(0.001f));
        expectSame(static_cast<double>(f * 0.001f));
        expectSame(static_cast<double>(f));
    }
    // Exact ties at the sixth decimal (odd multiples of 2^-7) with whole
    // parts of every size, and the doubles beside them.
    for (int i = 0; i < 300000; ++i) {
        const double whole =
            std::ldexp(static_cast<double>(random() % (1u << 30)), static_cast<int>(random() % 14));
        const double tie = whole + static_cast<double>(2 * (random() % 64) + 1) / 128.0;
        expectSame(tie);
        expectSame(-tie);
        expectSame(std::nextafter(tie, 0.0));
        expectSame(std::nextafter(tie, 1e300));
    }
    // The edges: the range's end, whole parts at 2^32 (the switch between
    // the two integer writers), the least values that do not round to 0,
    // the carry from .9999995 into the whole part, signed zeros, denormals.
    std::vector<double> edges = {1e13,
                                 -1e13,
                                 4294967296.0,
                                 4294967295.9999995,
                                 5e-7,
                                 -5e-7,
                                 std::ldexp(1.0, -21),
                                 std::ldexp(1.0, -75),
                                 std::ldexp(1.0, -76),
                                 0.9999995,
                                 9.9999995,
                                 999999.9999995,
                                 0.0,
                                 -0.0,
                                 std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min()};
    for (double p = 1; p <= 1e13; p *= 10) edges.push_back(p);
    for (const double e : edges) {
        double v = e;
        for (int step = 0; step < 50; ++step) v = std::nextafter(v, -1e300);
        for (int step = 0; step < 100; ++step, v = std::nextafter(v, 1e300)) {
            expectSame(v);
            expectSame(-v);
        }
    }
    EXPECT_GT(checked, 7000000u);
}

// "%ld" as intAt writes it: every value below two million, every value
// around each power of ten and each power of two up to the 64-bit limits,
// both signs, and random values of every length.
TEST(IntegerOutput, MatchesPrintfOverManyValues) {
    const auto expectSame = [](long v) {
        char want[32];
        std::snprintf(want, sizeof want, "%ld", v);
        char got[INT_ROOM + 1];
        char* end = intAt(got, v);
        ASSERT_LE(end - got, static_cast<long>(INT_ROOM));
        ASSERT_EQ(std::string(got, end), want) << v;
    };
    for (long v = -2000000; v < 2000000; ++v) expectSame(v);
    std::vector<long> edges = {LONG_MIN, LONG_MIN + 1, LONG_MAX - 1, LONG_MAX};
    for (long p = 1; p <= LONG_MAX / 10; p *= 10) edges.push_back(p * 10);
    for (int b = 0; b < 63; ++b) edges.push_back(long{1} << b);
    edges.push_back(UINT32_MAX);
    for (const long e : edges)
        for (long d = -3; d <= 3; ++d) {
            if ((d > 0 && e > LONG_MAX - d) || (d < 0 && e < LONG_MIN - d)) continue;
            expectSame(e + d);
            if (e + d != LONG_MIN) expectSame(-(e + d));
        }
    std::mt19937_64 random(17);
    for (int i = 0; i < 2000000; ++i) {
        // A random length, so that short numbers come as often as long ones.
        const auto bits = static_cast<int>(random() % 64);
        const auto v = static_cast<long>(random() >> bits);
        expectSame(v);
        expectSame(-v);
    }
}

TEST(FixedOutput, SpecialValues) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.000000"},
        {-0.0, "0.000000"},
        {-0.0000004, "0.000000"}, // rounds to zero: no minus sign
        {-0.0000005, "0.000000"}, // the double nearest -5e-7 lies just above the tie
        {-0.00000051, "-0.000001"},
        {0.0078125, "0.007812"}, // a tie, rounded to even
        {0.359375, "0.359375"},
        {1e20, "100000000000000000000.000000"},
        {static_cast<double>(FLT_MAX), "340282346638528859811704183484516925440.000000"},
        {-static_cast<double>(FLT_MAX), "-340282346638528859811704183484516925440.000000"},
        // Finite values beyond the float range, which readers read as 0, are
        // written as the largest float too: the next double above FLT_MAX,
        // and a light at 3e38 in a world of scale 2000.
        {std::nextafter(static_cast<double>(FLT_MAX), 1e300),
         "340282346638528859811704183484516925440.000000"},
        {6e38, "340282346638528859811704183484516925440.000000"},
        {-1e300, "-340282346638528859811704183484516925440.000000"},
        {std::numeric_limits<double>::max(), "340282346638528859811704183484516925440.000000"},
        {std::nextafter(static_cast<double>(FLT_MAX), 0.0),
         "340282346638528822032772320527355215872.000000"},
        // Infinite values are written as the largest float, NaN as zero:
        // no VRML reader accepts "inf" or "nan".
        {std::numeric_limits<double>::infinity(), "340282346638528859811704183484516925440.000000"},
        {-std::numeric_limits<double>::infinity(),
         "-340282346638528859811704183484516925440.000000"},
        {std::numeric_limits<double>::quiet_NaN(), "0.000000"},
        {-std::numeric_limits<double>::quiet_NaN(), "0.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatFixed(c.value), c.text) << c.value;
}

TEST(FixedOutput, BufferFlushesToItsSinkInPieces) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string expected;
    {
        Output out(f);
        for (int i = 0; i < 300000; ++i) {
            out.putInt(i - 7);
            out.put(' ');
            out.putFixed(i * 0.25);
            out.put(",\n");
            expected += std::to_string(i - 7) + ' ' + printfFixed(i * 0.25) + ",\n";
            EXPECT_LT(out.text.size(), Output::FLUSH_SIZE + 512);
        }
    }
    std::rewind(f);
    std::string written(expected.size() + 1, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, expected);
}

// With a sink the buffer is had once and never grows: a piece that does
// not fit is written after what came before it, one longer than the whole
// buffer straight to the sink, and the text arrives whole and in order.
TEST(FixedOutput, BufferWithASinkNeverGrows) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::string expected;
    {
        Output out(f);
        const std::size_t capacity = out.text.capacity();
        ASSERT_GE(capacity, Output::FLUSH_SIZE);
        const std::string small(1000, 's');
        const std::string wide(Output::FLUSH_SIZE - 10, 'w');
        const std::string huge(3 * capacity, 'h');
        for (const std::string* piece : {&small, &wide, &small, &huge, &small, &wide, &wide}) {
            out.put(*piece);
            out.put('|');
            expected += *piece + '|';
            EXPECT_EQ(out.text.capacity(), capacity);
        }
    }
    std::rewind(f);
    std::string written(expected.size() + 1, '\0');
    written.resize(std::fread(written.data(), 1, written.size(), f));
    std::fclose(f);
    EXPECT_EQ(written, expected);
}
