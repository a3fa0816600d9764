#pragma once
// The output text. Everything goes through one buffer that is handed to
// the sink each time it passes FLUSH_SIZE and at the end, so memory never
// holds the whole output; without a sink the buffer keeps everything (tests).
// A write that fails is remembered, and every later flush drops its text:
// writers ask failed() between the parts of a scene and stop early, so a
// closed pipe or a full disk ends the run instead of formatting the rest.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct Output {
    static constexpr std::size_t FLUSH_SIZE = 1 << 20;

    std::FILE* sink = nullptr;
    std::string text;
    int writeError = 0;           // the errno of the first write that failed, 0 while none has
    std::size_t droppedBytes = 0; // text formatted after that failure and never written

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
    [[nodiscard]] bool failed() const { return writeError != 0; }
    // Hands the text to the sink. Only the write itself is done here: the
    // sink's own buffer is the caller's to flush and check.
    void flush();
};

// The "%f" text of v exactly as putFixed writes it, without an Output.
[[nodiscard]] std::string formatFixed(double v);
