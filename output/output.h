#pragma once
// The output text. Everything goes through one buffer that is handed to
// the sink each time it passes FLUSH_SIZE and at the end, so memory never
// holds the whole output; without a sink the buffer keeps everything (tests).
// A write that fails is remembered, and every later flush drops its text:
// writers ask failed() between the parts of a scene and stop early, so a
// closed pipe or a full disk ends the run instead of formatting the rest.
//
// With a sink, the buffer is had once, when the Output is made, and never
// grows: the driver makes it before the reading, so the writing needs no
// storage that the reading may have used up. Text that does not fit goes to
// the sink straight away; without any buffer everything does.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "output/blocks.h"

struct Output {
    static constexpr std::size_t FLUSH_SIZE = 1 << 20;
    // A block of at least this size goes to the sink without a copy.
    static constexpr std::size_t DIRECT_BLOCK_SIZE = 64 * 1024;

    std::FILE* sink = nullptr;
    std::string text;
    int writeError = 0;           // the errno of the first write that failed, 0 while none has
    std::size_t droppedBytes = 0; // text formatted after that failure and never written

    explicit Output(std::FILE* f = nullptr);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    void put(std::string_view s) {
        if (sink && text.capacity() - text.size() < s.size()) {
            putPastBuffer(s);
            return;
        }
        text += s;
        if (sink && text.size() >= FLUSH_SIZE) flush();
    }
    void put(char c) {
        if (sink && text.size() == text.capacity()) {
            putPastBuffer(std::string_view(&c, 1));
            return;
        }
        text += c;
        if (sink && text.size() >= FLUSH_SIZE) flush();
    }
    // A run of text: with a sink, a run of DIRECT_BLOCK_SIZE or more goes
    // after what the buffer holds, without a copy through the buffer.
    void putBlock(std::string_view s);
    // C's "%d".
    void putInt(long v);
    // C's "%f" with these changes: a value whose digits are all zero is
    // written without a minus sign, every value beyond +-FLT_MAX (+-inf
    // included) as +-FLT_MAX, and NaN as 0.000000.
    void putFixed(double v);
    // Three "%f" numbers separated by blanks.
    void putTriple(double x, double y, double z) {
        putFixed(x);
        put(' ');
        putFixed(y);
        put(' ');
        putFixed(z);
    }
    [[nodiscard]] bool failed() const { return writeError != 0; }
    // The buffer that long lists are formatted into by the writing thread,
    // had with the Output; full, it is handed on through putBlock.
    [[nodiscard]] TextBuffer& scratch() { return scratch_; }
    // Hands the text to the sink. Only the write itself is done here: the
    // sink's own buffer is the caller's to flush and check.
    void flush();

  private:
    TextBuffer scratch_;
    // Flushes, then keeps s in the buffer or, when it is longer than the
    // whole buffer, writes it to the sink at once.
    void putPastBuffer(std::string_view s);
    // Writes s to the sink, or counts it dropped after a failed write.
    void writeToSink(std::string_view s);
};

// Room that fixedAt and intAt need at `at`: any "%f" text of a double,
// and any "%d" text, fit.
inline constexpr std::size_t FIXED_ROOM = 400;
inline constexpr std::size_t INT_ROOM = 24;
// Writes the text putFixed writes at `at`, which has FIXED_ROOM characters
// of room; returns its end. Values below 1e13 in magnitude are formatted
// with integer arithmetic, the rest by exactFixedAt.
[[nodiscard]] char* fixedAt(char* at, double v);
// The same text through the standard library's exact conversion.
[[nodiscard]] char* exactFixedAt(char* at, double v);
// Writes "%d" of v at `at`, which has INT_ROOM characters of room.
[[nodiscard]] inline char* intAt(char* at, long v);

// The two digits of each number below 100, "00" to "99".
struct DigitPairs {
    char text[200];
};
inline constexpr DigitPairs DIGIT_PAIRS = [] {
    DigitPairs pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs.text[2 * i] = static_cast<char>('0' + i / 10);
        pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the decimal digits of v at `at`, which has 10 characters of room;
// returns their end. The indices of every face go through here.
[[nodiscard]] inline char* unsignedAt(char* at, std::uint32_t v) {
    static constexpr std::uint32_t POWERS[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    // floor(log10(v)) from the bit length (1233 / 4096 is about log10(2)):
    // the guess is right or one too large, which the powers of ten tell.
    const std::uint32_t nonzero = v | 1u;
    const int guess = (std::bit_width(nonzero) * 1233) >> 12;
    const int digits = guess + 1 - (nonzero < POWERS[guess] ? 1 : 0);
    char* const end = at + digits;
    char* p = end;
    while (v >= 100) {
        const std::uint32_t pair = v % 100;
        v /= 100;
        p -= 2;
        std::memcpy(p, DIGIT_PAIRS.text + 2 * pair, 2);
    }
    if (v >= 10) {
        std::memcpy(p - 2, DIGIT_PAIRS.text + 2 * v, 2);
    } else {
        p[-1] = static_cast<char>('0' + v);
    }
    return end;
}

inline char* intAt(char* at, long v) {
    constexpr long BELOW = 1L << 32;
    if (v >= 0 && v < BELOW) return unsignedAt(at, static_cast<std::uint32_t>(v));
    if (v < 0 && v > -BELOW) {
        *at++ = '-';
        return unsignedAt(at, static_cast<std::uint32_t>(-v));
    }
    return std::to_chars(at, at + INT_ROOM, v).ptr;
}

// The "%f" text of v exactly as putFixed writes it, without an Output.
[[nodiscard]] std::string formatFixed(double v);
