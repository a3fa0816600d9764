#pragma once
// The output text. Everything goes through one buffer that is handed to
// the sink each time it passes FLUSH_SIZE and at the end, so memory never
// holds the whole output; without a sink the buffer keeps everything (tests).
//
// With a sink, the buffer is had once, when the Output is made, and never
// grows: the driver makes it before the reading, so the writing needs no
// storage that the reading may have used up. Text that does not fit goes to
// the sink straight away; without any buffer everything does.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct Output {
    static constexpr std::size_t FLUSH_SIZE = 1 << 20;

    std::FILE* sink = nullptr;
    std::string text;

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

  private:
    // Flushes, then keeps s in the buffer or, when it is longer than the
    // whole buffer, writes it to the sink at once.
    void putPastBuffer(std::string_view s);
};

// The "%f" text of v exactly as putFixed writes it, without an Output.
[[nodiscard]] std::string formatFixed(double v);
