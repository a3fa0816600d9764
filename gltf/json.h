#pragma once
// glTF JSON text, written by hand. A JsonOut either counts the bytes it is
// given or also hands them to an Output, so the same code first sizes the
// JSON chunk and then writes it.
#include <cstdint>
#include <string>
#include <string_view>

struct Output;

struct JsonOut {
    Output* out = nullptr; // nullptr: count only
    std::uint64_t size = 0;

    void put(std::string_view s);
    void put(char c);
};

// The shortest text that reads back as the same float (std::to_chars):
// v is rounded to float first; NaN is written 0, +-infinity and values past
// the float range +-FLT_MAX, and -0 as 0.
void putJsonFloat(JsonOut& out, double v);
void putJsonUint(JsonOut& out, std::uint64_t v);
// A quoted JSON string of the bytes of text read as Latin-1, so that any
// name becomes valid UTF-8; quote, backslash and control characters escaped.
void putJsonString(JsonOut& out, std::string_view text);
// v rounded to a finite float as putJsonFloat writes it.
[[nodiscard]] float finiteFloat(double v);
// The text of putJsonFloat, for tests.
[[nodiscard]] std::string formatJsonFloat(double v);
