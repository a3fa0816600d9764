#include "vrml/names.h"

#include "vrml/output.h"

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

} // namespace

std::string vrmlName(std::string_view name, std::string_view prefix) {
    if (equalsIgnoreCase(name, NO_NAME)) return {};
    while (!name.empty() && isCSpace(name.back())) name.remove_suffix(1);
    if (name.empty()) return {};
    std::string result;
    result.reserve(prefix.size() + name.size() + 1);
    if (isAsciiDigit(prefix.empty() ? name.front() : prefix.front())) result += '_';
    result += prefix;
    for (const char c : name) result += allowedInName(c) ? c : '_';
    return result;
}

void writeDef(Output& out, std::string_view name, std::string_view prefix) {
    const std::string def = vrmlName(name, prefix);
    if (def.empty()) return;
    out.put("DEF ");
    out.put(def);
    out.put(' ');
}
