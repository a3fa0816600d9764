#pragma once
// Names and keywords are compared without regard to the case of the ASCII
// letters A to Z only; other bytes must be equal.
#include <string>
#include <string_view>

[[nodiscard]] constexpr char asciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr bool isAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// The white space of C's isspace in the C locale.
[[nodiscard]] constexpr bool isCSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

[[nodiscard]] bool equalsIgnoreCase(std::string_view a, std::string_view b) noexcept;
[[nodiscard]] bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) noexcept;
[[nodiscard]] std::string lowerAscii(std::string_view text);

// The name of every unnamed Segment, Shape, Light and Camera.
inline constexpr std::string_view NO_NAME = "No Name";
