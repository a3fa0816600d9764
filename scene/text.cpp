/*
 * Compares and lowers text one byte at a time through asciiLower, so no locale affects the result.
 */
#include "scene/text.h"

bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept {
    // An empty prefix matches every text, even an empty one.
    return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

std::string lowerAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = asciiLower(c);
    return s;
}
