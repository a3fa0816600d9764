#include "output/output.h"

#include <bit>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>

namespace {

// A "%f" text of FLT_MAX: what an infinite value, and every finite value
// beyond the float range, is written as. No VRML reader accepts "inf", and
// readers store their numbers as floats: a larger number is out of range
// for them and read as 0.
constexpr std::string_view LARGEST_FLOAT = "340282346638528859811704183484516925440.000000";

} // namespace

namespace {

// Below this magnitude the six-decimal text of a double is had with integer
// arithmetic: v * 10^6 rounded is below 2^64.
constexpr double EXACT_BELOW = 1e13;

// The "%f" text of v, |v| < EXACT_BELOW, at `at`; its end. The double is
// m * 2^-s exactly (m an integer of at most 53 bits), so v * 10^6 is
// m * 10^6 / 2^s: an integer of at most 73 bits shifted right by s, rounded
// half to even on the exact remainder, which is how printf and to_chars
// round the decimal digits of a double.
char* smallFixedAt(char* at, double v) {
    __extension__ using Wide = unsigned __int128;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t m = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int s = biased == 0 ? 1074 : 1075 - biased; // at least 10 below EXACT_BELOW
    std::uint64_t q = 0;
    if (s < 128) {
        const Wide scaled = static_cast<Wide>(m) * 1000000u;
        const Wide below = (static_cast<Wide>(1) << s) - 1;
        const Wide rest = scaled & below;
        const Wide half = static_cast<Wide>(1) << (s - 1);
        q = static_cast<std::uint64_t>(scaled >> s);
        if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    } // else below 2^-75: 0.000000
    // A value whose digits are all zero is written without its sign.
    if ((bits >> 63) != 0 && q != 0) *at++ = '-';
    const std::uint64_t whole = q / 1000000;
    auto part = static_cast<std::uint32_t>(q % 1000000);
    if (whole < (std::uint64_t{1} << 32)) {
        at = unsignedAt(at, static_cast<std::uint32_t>(whole));
    } else {
        at = std::to_chars(at, at + 20, whole).ptr;
    }
    *at = '.';
    for (char* p = at + 7; p > at + 1; p -= 2) {
        std::memcpy(p - 2, DIGIT_PAIRS.text + 2 * (part % 100), 2);
        part /= 100;
    }
    return at + 7;
}

} // namespace

char* fixedAt(char* at, double v) {
    if (std::fabs(v) < EXACT_BELOW) return smallFixedAt(at, v);
    return exactFixedAt(at, v);
}

char* exactFixedAt(char* at, double v) {
    if (std::isnan(v)) {
        constexpr std::string_view zero = "0.000000";
        return at + zero.copy(at, zero.size());
    }
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) {
        if (v < 0) *at++ = '-';
        return at + LARGEST_FLOAT.copy(at, LARGEST_FLOAT.size());
    }
    // Within the float range: at most 39 digits before the point.
    // to_chars with a precision gives printf's digits, in any locale.
    char* end = std::to_chars(at, at + FIXED_ROOM, v, std::chars_format::fixed, 6).ptr;
    // The only text with a minus sign and no digit but 0 is "-0.000000".
    constexpr std::string_view NEGATIVE_ZERO = "-0.000000";
    if (static_cast<std::size_t>(end - at) == NEGATIVE_ZERO.size() &&
        std::string_view(at, NEGATIVE_ZERO.size()) == NEGATIVE_ZERO) {
        std::memmove(at, at + 1, NEGATIVE_ZERO.size() - 1);
        --end;
    }
    return end;
}

namespace {

std::size_t fixedInto(char (&buf)[FIXED_ROOM], double v) {
    return static_cast<std::size_t>(fixedAt(buf, v) - buf);
}

} // namespace

Output::Output(std::FILE* f) : sink(f) {
    // Without room for the chunk, lists go out through the buffer's own
    // small room, an item at a time.
    scratch_.allocate(CHUNK_SIZE + MAX_ITEM_ROOM);
    scratch_.setTarget(this);
    try {
        text.reserve(f ? FLUSH_SIZE + 4096 : 4096);
    } catch (const std::bad_alloc&) {
        // Without room for the buffer every piece goes to the sink at once.
    }
}

void Output::putPastBuffer(std::string_view s) {
    flush();
    if (s.size() <= text.capacity()) {
        text += s;
        return;
    }
    writeToSink(s);
}

void Output::putInt(long v) {
    char buf[INT_ROOM];
    put(std::string_view(buf, static_cast<std::size_t>(intAt(buf, v) - buf)));
}

void Output::putFixed(double v) {
    char buf[FIXED_ROOM];
    put(std::string_view(buf, fixedInto(buf, v)));
}

void Output::putBlock(std::string_view s) {
    // A short block joins the buffer, so that many short lists still go to
    // the sink FLUSH_SIZE at a time.
    if (!sink || s.size() < DIRECT_BLOCK_SIZE) {
        put(s);
        return;
    }
    flush();
    writeToSink(s);
}

void Output::flush() {
    if (!sink || text.empty()) return;
    writeToSink(text);
    text.clear();
}

void Output::writeToSink(std::string_view s) {
    if (writeError) {
        droppedBytes += s.size();
        return;
    }
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), sink) != s.size()) writeError = errno ? errno : EIO;
}

std::string formatFixed(double v) {
    char buf[FIXED_ROOM];
    return std::string(buf, fixedInto(buf, v));
}
