#pragma once
// glTF JSON text. A JsonOut either counts the bytes it is given or also
// writes them, so the same code first sizes the JSON chunk and then writes
// it. Written text is gathered in a block of the JsonOut's own and handed
// to the Output a block at a time; counting formats only what it cannot
// count otherwise (floats, escaped strings). Objects and arrays are written
// through ObjectOut and ArrayOut, which place the braces, brackets and
// commas; the values through the put functions.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

struct Output;

// The texts of the floats met last, by their bits: the boxes of a mesh's
// primitives share most of their values. Each thread that writes floats
// has one of its own.
class FloatTexts {
  public:
    // The room that at() needs.
    static constexpr std::size_t ROOM = 32;
    // Writes the text of putJsonFloat at `at`, which has ROOM characters
    // of room; returns its end.
    [[nodiscard]] char* at(char* at, double v);

  private:
    // A float's bits and its text; length 0 for none.
    struct Known {
        std::uint32_t bits = 0;
        std::uint8_t length = 0;
        char text[16];
    };
    static constexpr int BITS = 10;
    Known known_[1 << BITS] = {};
};

class JsonOut {
  public:
    // The most characters that room() gives at once.
    static constexpr std::size_t MAX_ROOM = 512;

    JsonOut() = default; // counts only
    explicit JsonOut(Output& out) : out_(&out) {}
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;
    ~JsonOut() { flush(); }

    [[nodiscard]] bool counting() const { return out_ == nullptr; }
    // The bytes counted or written so far.
    [[nodiscard]] std::uint64_t size() const {
        return handedOn_ + static_cast<std::uint64_t>(at_ - block_);
    }

    // Space for n more characters, n at most MAX_ROOM; commit(end) keeps
    // what was written up to end. Counting, the space is reused and only
    // the count is kept.
    [[nodiscard]] char* room(std::size_t n) {
        if (static_cast<std::size_t>(blockEnd() - at_) < n) flush();
        return at_;
    }
    void commit(char* end) {
        if (counting())
            handedOn_ += static_cast<std::uint64_t>(end - at_); // at_ stays at the start
        else
            at_ = end;
    }
    // n more characters that were not given: counting, text counted
    // elsewhere; writing, text that the caller handed to output() itself
    // after a flush().
    void addCount(std::uint64_t n) { handedOn_ += n; }
    // The Output written to; none when counting.
    [[nodiscard]] Output* output() const { return out_; }

    void put(std::string_view s) {
        if (counting()) {
            handedOn_ += s.size();
            return;
        }
        if (static_cast<std::size_t>(blockEnd() - at_) < s.size()) {
            putLong(s);
            return;
        }
        std::memcpy(at_, s.data(), s.size());
        at_ += s.size();
    }
    void put(char c) {
        char* at = room(1);
        *at = c;
        commit(at + 1);
    }
    // Writes the text of putJsonFloat at `at`, which has FLOAT_ROOM
    // characters of room; returns its end (see FloatTexts).
    [[nodiscard]] char* floatAt(char* at, double v) { return floats_.at(at, v); }
    static constexpr std::size_t FLOAT_ROOM = FloatTexts::ROOM;
    // Hands the text gathered so far to the Output.
    void flush();

  private:
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024 + 2 * MAX_ROOM;
    [[nodiscard]] char* blockEnd() { return block_ + BLOCK_SIZE; }
    void putLong(std::string_view s);

    Output* out_ = nullptr;
    FloatTexts floats_;
    std::uint64_t handedOn_ = 0; // counted, or handed to the Output
    char* at_ = block_;
    char block_[BLOCK_SIZE];
};

// The shortest text that reads back as the same float (std::to_chars):
// v is rounded to float first; NaN is written 0, +-infinity and values past
// the float range +-FLT_MAX, and -0 as 0.
void putJsonFloat(JsonOut& out, double v);
// The decimal digits of v, as std::to_chars writes them.
void putJsonUint(JsonOut& out, std::uint64_t v);
// Writes the text of putJsonUint at `at`, which has 20 characters of room;
// returns its end.
[[nodiscard]] char* jsonUintAt(char* at, std::uint64_t v);
// The length of that text: the number of decimal digits of v.
[[nodiscard]] std::size_t jsonUintLength(std::uint64_t v);
void putJsonBool(JsonOut& out, bool v);
// An array of numbers, each as putJsonFloat writes it.
void putJsonFloats(JsonOut& out, std::initializer_list<double> values);
// A quoted JSON string of text: kept as it is when it is valid UTF-8, else
// its bytes read as Latin-1 (utf8Text's rule, without a copy), so that any
// name becomes valid UTF-8; quote, backslash and control characters escaped.
void putJsonString(JsonOut& out, std::string_view text);
// Whether text is kept as it is by putJsonString: valid UTF-8.
[[nodiscard]] bool jsonTextIsUtf8(std::string_view text);
// The escaped bytes of text, without quotes, as putJsonString writes them
// for a text that is valid UTF-8 (utf8) or not, at `at`, which has
// JSON_ESCAPED_ROOM characters of room for each byte; returns their end.
[[nodiscard]] char* jsonEscapedAt(char* at, std::string_view text, bool utf8);
inline constexpr std::size_t JSON_ESCAPED_ROOM = 6;
// putJsonString's text written through anything with room(n) for n up to
// JsonOut::MAX_ROOM and commit(end), as JsonOut has: a piece at a time in
// the room of one call. A piece may end inside a UTF-8 sequence, whose
// bytes are written as they are all the same.
template <class Out> void putJsonStringTo(Out& out, std::string_view text) {
    const bool utf8 = jsonTextIsUtf8(text);
    char* at = out.room(1);
    *at = '"';
    out.commit(at + 1);
    constexpr std::size_t PIECE = JsonOut::MAX_ROOM / JSON_ESCAPED_ROOM;
    for (std::size_t from = 0; from < text.size(); from += PIECE) {
        const std::string_view piece = text.substr(from, PIECE);
        at = out.room(JSON_ESCAPED_ROOM * piece.size());
        out.commit(jsonEscapedAt(at, piece, utf8));
    }
    at = out.room(1);
    *at = '"';
    out.commit(at + 1);
}
// v rounded to a finite float as putJsonFloat writes it. Inline: the
// binary chunk and the boxes take it for every coordinate.
[[nodiscard]] inline float finiteFloat(double v) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(v)) return 0.0f;
    if (v >= largest) return std::numeric_limits<float>::max();
    if (v <= -largest) return -std::numeric_limits<float>::max();
    const float f = static_cast<float>(v);
    return f == 0.0f ? 0.0f : f;
}
// The text of putJsonFloat, for tests.
[[nodiscard]] std::string formatJsonFloat(double v);

// One JSON object: '{' when made, '}' when it ends; key(name) writes the
// quoted name and the colon, after a comma for every key but the first, and
// returns the JsonOut for the value. A name is at most MAX_KEY characters
// of plain ASCII, written as it is.
class ObjectOut {
  public:
    static constexpr std::size_t MAX_KEY = 64;

    explicit ObjectOut(JsonOut& out) : out_(out) { out_.put('{'); }
    ObjectOut(const ObjectOut&) = delete;
    ObjectOut& operator=(const ObjectOut&) = delete;
    ~ObjectOut() { out_.put('}'); }
    JsonOut& key(std::string_view name) {
        char* p = out_.room(name.size() + 4);
        *p = ',';
        p += first_ ? 0 : 1;
        first_ = false;
        *p++ = '"';
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        *p++ = '"';
        *p++ = ':';
        out_.commit(p);
        return out_;
    }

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
    JsonOut& item() {
        if (!first_) out_.put(',');
        first_ = false;
        return out_;
    }

  private:
    JsonOut& out_;
    bool first_ = true;
};
