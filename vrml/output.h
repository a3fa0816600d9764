#pragma once
// The output text. Everything goes through one buffer that is handed to
// the sink each time it passes FLUSH_SIZE and at the end, so memory never
// holds the whole output; without a sink the buffer keeps everything (tests).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct Output {
    static constexpr std::size_t FLUSH_SIZE = 1 << 20;

    std::FILE* sink = nullptr;
    std::string text;

    explicit Output(std::FILE* f = nullptr) : sink(f) {
        text.reserve(f ? FLUSH_SIZE + 4096 : 4096);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    void put(std::string_view s) {
        text += s;
        if (sink && text.size() >= FLUSH_SIZE) flush();
    }
    void put(char c) {
        text += c;
        if (sink && text.size() >= FLUSH_SIZE) flush();
    }
    // A long run of text: with a sink, what the buffer holds goes first and
    // then the run itself, without a copy through the buffer.
    void putBlock(std::string_view s);
    // C's "%d".
    void putInt(long v);
    // C's "%f" with one change: a value whose digits are all zero is written
    // without a minus sign, +-inf as +-FLT_MAX and NaN as 0.000000.
    void putFixed(double v);
    // Three "%f" numbers separated by blanks.
    void putTriple(double x, double y, double z) {
        putFixed(x);
        put(' ');
        putFixed(y);
        put(' ');
        putFixed(z);
    }
    void flush();
};

// Room that fixedAt and intAt need at `at`: any "%f" text of a double,
// and any "%d" text, fit.
inline constexpr std::size_t FIXED_ROOM = 400;
inline constexpr std::size_t INT_ROOM = 24;
// Writes the text putFixed writes at `at`, which has FIXED_ROOM characters
// of room; returns its end.
[[nodiscard]] char* fixedAt(char* at, double v);
// Writes "%d" of v at `at`, which has INT_ROOM characters of room.
[[nodiscard]] char* intAt(char* at, long v);

// The "%f" text of v exactly as putFixed writes it, without an Output.
[[nodiscard]] std::string formatFixed(double v);
