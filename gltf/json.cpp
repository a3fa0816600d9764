/*
 * Turns numbers, booleans and strings into JSON text at a raw pointer, and keeps the block that a
 * JsonOut gathers it in. Each put function asks for room, formats there and commits the end, so
 * the same calls serve a counting pass and a writing one. The two passes must agree byte for byte,
 * which is why lengths found without formatting have to match the digits written later. Floats go
 * through a small cache held by the JsonOut; text too long for the space left in the block flushes
 * it first, which keeps the order.
 */
#include "gltf/json.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "output/names.h"
#include "output/output.h"

namespace {

// The shortest float text is at most 15 characters ("-1.1754944e-38").
constexpr std::size_t FLOAT_ROOM = FloatTexts::ROOM;

char* floatAt(char* at, double v) { return std::to_chars(at, at + FLOAT_ROOM, finiteFloat(v)).ptr; }

// The number of decimal digits of v.
int decimalDigits(std::uint64_t v) {
    static constexpr std::uint64_t POWERS[] = {1,
                                               10,
                                               100,
                                               1000,
                                               10000,
                                               100000,
                                               1000000,
                                               10000000,
                                               100000000,
                                               1000000000,
                                               10000000000,
                                               100000000000,
                                               1000000000000,
                                               10000000000000,
                                               100000000000000,
                                               1000000000000000,
                                               10000000000000000,
                                               100000000000000000,
                                               1000000000000000000,
                                               10000000000000000000u};
    // floor(log10(v)) from the bit length (1233 / 4096 is about log10(2)):
    // the guess is right or one too large, which the powers of ten tell.
    const std::uint64_t nonzero = v | 1u;
    // For 9 and 10 the bit length is 4 and the guess 1: 9 is below POWERS[1], so it has 1 digit,
    // and 10 is not, so it has 2. The `| 1` gives 0 its one digit and changes no other count,
    // since powers of ten above 1 are even. 64 bits give guess 19, the last entry.
    const int guess = (std::bit_width(nonzero) * 1233) >> 12;
    return guess + 1 - (nonzero < POWERS[guess] ? 1 : 0);
}

} // namespace

std::size_t jsonUintLength(std::uint64_t v) { return static_cast<std::size_t>(decimalDigits(v)); }

char* jsonUintAt(char* at, std::uint64_t v) {
    if (v < (std::uint64_t{1} << 32)) return unsignedAt(at, static_cast<std::uint32_t>(v));
    return std::to_chars(at, at + 20, v).ptr;
}

void JsonOut::flush() {
    // While counting, at_ stays at block_, so nothing is added here. While writing, the bytes move
    // from the block to handedOn_ and size() stays the same.
    if (out_ && at_ != block_) out_->putBlock(std::string_view(block_, at_ - block_));
    handedOn_ += static_cast<std::uint64_t>(at_ - block_);
    at_ = block_;
}

char* FloatTexts::at(char* at, double v) {
    const float f = finiteFloat(v);
    const auto bits = std::bit_cast<std::uint32_t>(f);
    // The top BITS bits of the product, which wraps at 32 bits, pick the one slot a value can
    // have; another value with that slot replaces it.
    Known& known = known_[(bits * 2654435761u) >> (32 - BITS)];
    // The length test is needed for 0.0f, whose bits equal those of an empty slot.
    if (known.length == 0 || known.bits != bits) {
        // The shortest text of a float is at most 15 characters ("-1.1754944e-38").
        char* end = std::to_chars(known.text, known.text + sizeof known.text, f).ptr;
        known.bits = bits;
        known.length = static_cast<std::uint8_t>(end - known.text);
    }
    // Copies the whole array, a fixed size, so up to 16 characters are touched; those past the
    // length are overwritten by whatever follows.
    std::memcpy(at, known.text, sizeof known.text);
    return at + known.length;
}

void JsonOut::putLong(std::string_view s) {
    // Earlier text has to reach the Output before s does. Only put() while writing comes here, so
    // out_ is set.
    flush();
    if (s.size() <= BLOCK_SIZE) {
        std::memcpy(at_, s.data(), s.size());
        at_ += s.size();
        return;
    }
    out_->putBlock(s);
    handedOn_ += s.size();
}

void putJsonFloat(JsonOut& out, double v) {
    char* at = out.room(FLOAT_ROOM);
    out.commit(out.floatAt(at, v));
}

void putJsonUint(JsonOut& out, std::uint64_t v) {
    if (out.counting()) {
        out.addCount(jsonUintLength(v));
        return;
    }
    char* at = out.room(20);
    out.commit(jsonUintAt(at, v));
}

void putJsonBool(JsonOut& out, bool v) { out.put(v ? "true" : "false"); }

void putJsonFloats(JsonOut& out, std::initializer_list<double> values) {
    // Brackets, commas and numbers in the room of one call.
    char* at = out.room(2 + values.size() * (FLOAT_ROOM + 1));
    *at++ = '[';
    bool first = true;
    for (const double v : values) {
        *at = ',';
        // The comma is written each time but kept only after the first value; otherwise the number
        // overwrites it. Up to 15 values keep within MAX_ROOM: 2 + 15 * 33 = 497.
        at += first ? 0 : 1;
        first = false;
        at = out.floatAt(at, v);
    }
    *at++ = ']';
    out.commit(at);
}

char* jsonEscapedAt(char* at, std::string_view text, bool utf8) {
    constexpr char HEX[] = "0123456789abcdef";
    for (const char c : text) {
        // Unsigned, because a negative char would pass for a control character in the tests below.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != '"' && b != '\\' && (b < 0x80 || utf8)) {
            *at++ = c;
        } else if (b == '"' || b == '\\') {
            *at++ = '\\';
            *at++ = c;
        } else if (b < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', HEX[b >> 4], HEX[b & 0xF]};
            std::memcpy(at, escaped, 6);
            at += 6;
        } else {
            *at++ = static_cast<char>(0xC0 | (b >> 6));
            *at++ = static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return at;
}

bool jsonTextIsUtf8(std::string_view text) { return isValidUtf8(text); }

void putJsonString(JsonOut& out, std::string_view text) { putJsonStringTo(out, text); }

std::string formatJsonFloat(double v) {
    char buf[FLOAT_ROOM];
    return std::string(buf, floatAt(buf, v));
}
