#include "vrml/output.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <iterator>
#include <new>

namespace {

// A "%f" text of FLT_MAX: what an infinite value, and every finite value
// beyond the float range, is written as. No VRML reader accepts "inf", and
// readers store their numbers as floats: a larger number is out of range
// for them and read as 0.
constexpr std::string_view LARGEST_FLOAT = "340282346638528859811704183484516925440.000000";

std::size_t fixedInto(char (&buf)[400], double v) {
    if (std::isnan(v)) {
        constexpr std::string_view zero = "0.000000";
        zero.copy(buf, zero.size());
        return zero.size();
    }
    if (std::fabs(v) > static_cast<double>(FLT_MAX)) {
        std::size_t n = 0;
        if (v < 0) buf[n++] = '-';
        LARGEST_FLOAT.copy(buf + n, LARGEST_FLOAT.size());
        return n + LARGEST_FLOAT.size();
    }
    // Within the float range: at most 39 digits before the point.
    // to_chars with a precision gives printf's digits, in any locale.
    const auto result = std::to_chars(buf, std::end(buf), v, std::chars_format::fixed, 6);
    std::size_t n = static_cast<std::size_t>(result.ptr - buf);
    if (buf[0] == '-') {
        bool allZero = true;
        for (std::size_t i = 1; i < n; ++i)
            if (buf[i] != '0' && buf[i] != '.') allZero = false;
        if (allZero) {
            for (std::size_t i = 1; i < n; ++i) buf[i - 1] = buf[i];
            --n;
        }
    }
    return n;
}

} // namespace

Output::Output(std::FILE* f) : sink(f) {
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
    char buf[32];
    const auto result = std::to_chars(buf, std::end(buf), v);
    put(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

void Output::putFixed(double v) {
    char buf[400];
    put(std::string_view(buf, fixedInto(buf, v)));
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
    char buf[400];
    return std::string(buf, fixedInto(buf, v));
}
