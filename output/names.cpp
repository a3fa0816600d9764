#include "output/names.h"

#include "base/utf8.h"
#include "output/output.h"

#include "scene/text.h"

namespace {

// What a VRML 1.0 name may not hold: control characters, the blank, bytes
// outside printable ASCII, quotes, backslash, braces, plus and period; also
// the characters that start a comment or separate and bracket list values,
// and the parentheses and the bar, which readers refuse in a name as well.
bool allowedInName(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    switch (c) {
    case '"':
    case '\'':
    case '\\':
    case '{':
    case '}':
    case '+':
    case '.':
    case '#':
    case ',':
    case '[':
    case ']':
    case '(':
    case ')':
    case '|': return false;
    default: return true;
    }
}

// Hands the characters of the VRML name of name, with prefix, to put one
// by one; nothing when the name gets none.
template <class Put> void cleanName(std::string_view name, std::string_view prefix, Put put) {
    if (equalsIgnoreCase(name, NO_NAME)) return;
    while (!name.empty() && isCSpace(name.back())) name.remove_suffix(1);
    if (name.empty()) return;
    if (isAsciiDigit(prefix.empty() ? name.front() : prefix.front())) put('_');
    for (const char c : prefix) put(c);
    for (const char c : name) put(allowedInName(c) ? c : '_');
}

} // namespace

std::string vrmlName(std::string_view name, std::string_view prefix) {
    std::string result;
    result.reserve(prefix.size() + name.size() + 1);
    cleanName(name, prefix, [&](char c) { result += c; });
    return result;
}

void writeDef(Output& out, std::string_view name, std::string_view prefix) {
    // Straight into the output: the writing needs no storage of its own.
    bool started = false;
    const auto put = [&](char c) {
        if (!started) out.put("DEF ");
        started = true;
        out.put(c);
    };
    cleanName(name, prefix, put);
    if (started) out.put(' ');
}

namespace {

bool isPlainNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '_';
}

} // namespace

bool isValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string utf8Text(std::string_view name) {
    if (isValidUtf8(name)) return std::string(name);
    std::string result;
    result.reserve(name.size() * 2);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            result += c;
        } else {
            result += static_cast<char>(0xC0 | (u >> 6));
            result += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return result;
}

std::string plainName(std::string_view name, std::string_view prefix) {
    std::string result = vrmlName(name, prefix);
    for (char& c : result)
        if (!isPlainNameChar(c)) c = '_';
    return result;
}

std::string UniqueNames::take(std::string name) {
    if (name.empty()) return name;
    auto [at, fresh] = taken_.try_emplace(name, 2);
    if (fresh) return name;
    // The suffix kept for the name goes on from where it stopped, so that
    // n equal names cost n tries in all, not n squared.
    for (unsigned long& next = at->second;; ++next) {
        std::string candidate = name + '_' + std::to_string(next);
        if (taken_.try_emplace(candidate, 2).second) {
            ++next;
            return candidate;
        }
    }
}
