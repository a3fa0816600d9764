#pragma once
// glTF JSON text. A JsonOut either counts the bytes it is given or also
// hands them to an Output, so the same code first sizes the JSON chunk and
// then writes it. Objects and arrays are written through ObjectOut and
// ArrayOut, which place the braces, brackets and commas; the values through
// the put functions.
#include <cstdint>
#include <initializer_list>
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
void putJsonBool(JsonOut& out, bool v);
// An array of numbers, each as putJsonFloat writes it.
void putJsonFloats(JsonOut& out, std::initializer_list<double> values);
// A quoted JSON string of text: kept as it is when it is valid UTF-8, else
// its bytes read as Latin-1 (utf8Text's rule, without a copy), so that any
// name becomes valid UTF-8; quote, backslash and control characters escaped.
void putJsonString(JsonOut& out, std::string_view text);
// v rounded to a finite float as putJsonFloat writes it.
[[nodiscard]] float finiteFloat(double v);
// The text of putJsonFloat, for tests.
[[nodiscard]] std::string formatJsonFloat(double v);

// One JSON object: '{' when made, '}' when it ends; key(name) writes the
// quoted name and the colon, after a comma for every key but the first, and
// returns the JsonOut for the value.
class ObjectOut {
  public:
    explicit ObjectOut(JsonOut& out) : out_(out) { out_.put('{'); }
    ObjectOut(const ObjectOut&) = delete;
    ObjectOut& operator=(const ObjectOut&) = delete;
    ~ObjectOut() { out_.put('}'); }
    JsonOut& key(std::string_view name);

  private:
    JsonOut& out_;
    bool first_ = true;
};

// One JSON array: '[' when made, ']' when it ends; item() writes a comma
// before every element but the first and returns the JsonOut for it.
class ArrayOut {
  public:
    explicit ArrayOut(JsonOut& out) : out_(out) { out_.put('['); }
    ArrayOut(const ArrayOut&) = delete;
    ArrayOut& operator=(const ArrayOut&) = delete;
    ~ArrayOut() { out_.put(']'); }
    JsonOut& item();

  private:
    JsonOut& out_;
    bool first_ = true;
};
