#include "gltf/json.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "output/names.h"
#include "output/output.h"

namespace {

std::size_t floatInto(char (&buf)[32], double v) {
    const float f = finiteFloat(v);
    const auto result = std::to_chars(buf, std::end(buf), f);
    return static_cast<std::size_t>(result.ptr - buf);
}

} // namespace

void JsonOut::put(std::string_view s) {
    size += s.size();
    if (out) out->put(s);
}

void JsonOut::put(char c) {
    ++size;
    if (out) out->put(c);
}

float finiteFloat(double v) {
    constexpr double largest = std::numeric_limits<float>::max();
    if (std::isnan(v)) return 0.0f;
    if (v >= largest) return std::numeric_limits<float>::max();
    if (v <= -largest) return -std::numeric_limits<float>::max();
    const float f = static_cast<float>(v);
    return f == 0.0f ? 0.0f : f;
}

void putJsonFloat(JsonOut& out, double v) {
    char buf[32];
    out.put(std::string_view(buf, floatInto(buf, v)));
}

void putJsonUint(JsonOut& out, std::uint64_t v) {
    char buf[24];
    const auto result = std::to_chars(buf, std::end(buf), v);
    out.put(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)));
}

void putJsonBool(JsonOut& out, bool v) { out.put(v ? "true" : "false"); }

void putJsonFloats(JsonOut& out, std::initializer_list<double> values) {
    ArrayOut array(out);
    for (const double v : values) putJsonFloat(array.item(), v);
}

void putJsonString(JsonOut& out, std::string_view text) {
    constexpr char HEX[] = "0123456789abcdef";
    // Valid UTF-8 stays as it is; any other text is read as Latin-1.
    const bool utf8 = isValidUtf8(text);
    out.put('"');
    std::size_t plain = 0; // start of the run of bytes written as they are
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != '"' && b != '\\' && (b < 0x80 || utf8)) continue;
        out.put(text.substr(plain, i - plain));
        plain = i + 1;
        if (b == '"' || b == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(b)};
            out.put(std::string_view(escaped, 2));
        } else if (b < 0x20) {
            const char escaped[6] = {'\\', 'u', '0', '0', HEX[b >> 4], HEX[b & 0xF]};
            out.put(std::string_view(escaped, 6));
        } else {
            const char twoBytes[2] = {static_cast<char>(0xC0 | (b >> 6)),
                                      static_cast<char>(0x80 | (b & 0x3F))};
            out.put(std::string_view(twoBytes, 2));
        }
    }
    out.put(text.substr(plain));
    out.put('"');
}

std::string formatJsonFloat(double v) {
    char buf[32];
    return std::string(buf, floatInto(buf, v));
}

JsonOut& ObjectOut::key(std::string_view name) {
    out_.put(first_ ? "\"" : ",\"");
    first_ = false;
    out_.put(name);
    out_.put("\":");
    return out_;
}

JsonOut& ArrayOut::item() {
    if (!first_) out_.put(',');
    first_ = false;
    return out_;
}
