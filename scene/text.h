#pragma once
// Names and keywords are compared without regard to the case of the ASCII
// letters A to Z only; other bytes must be equal.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "scene/smallBlocks.h"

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

// A text that keeps up to 11 bytes in place and a longer one in a block of
// its own: 12 bytes, aligned to 1, where a std::string takes 32, for the
// many short names of the objects of a mesh. The block holds the text's
// 32-bit length, then the text; up to SMALL_BLOCK_MAX bytes it is one of
// the small blocks that the Reps' arrays are cut from.
class ShortText {
  public:
    ShortText() noexcept = default;
    ShortText(const ShortText& other) : ShortText() { assign(other.view()); }
    ShortText(ShortText&& other) noexcept : ShortText() { take(other); }
    ShortText& operator=(const ShortText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    ShortText& operator=(ShortText&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~ShortText() { release(); }

    [[nodiscard]] std::string_view view() const noexcept {
        if (size_ != ON_HEAP) return {bytes_, size_};
        const char* const far = farBlock();
        return {far + FAR_HEADER, farSize(far)};
    }
    operator std::string_view() const noexcept { return view(); }
    [[nodiscard]] std::size_t size() const noexcept { return view().size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const char* data() const noexcept { return view().data(); }
    // Throws std::bad_alloc for a long text without room (or past 32 bits),
    // the text then as it was.
    void assign(std::string_view text) {
        if (text.size() <= IN_PLACE) {
            release();
            std::memcpy(bytes_, text.data(), text.size());
            size_ = static_cast<std::uint8_t>(text.size());
            return;
        }
        if (text.size() > UINT32_MAX - FAR_HEADER) throw std::bad_alloc();
        const std::size_t bytes = FAR_HEADER + text.size();
        char* const far = static_cast<char*>(bytes <= SMALL_BLOCK_MAX ? takeSmallBlock(bytes)
                                                                      : ::operator new(bytes));
        const auto size = static_cast<std::uint32_t>(text.size());
        std::memcpy(far, &size, sizeof size);
        std::memcpy(far + FAR_HEADER, text.data(), text.size());
        release();
        std::memcpy(bytes_, &far, sizeof far);
        size_ = ON_HEAP;
    }
    friend bool operator==(const ShortText& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    static constexpr std::size_t IN_PLACE = 11;
    static constexpr std::uint8_t ON_HEAP = 0xFF;
    static constexpr std::size_t FAR_HEADER = sizeof(std::uint32_t);
    static_assert(sizeof(char*) <= IN_PLACE);

    // A long text's block, whose address bytes_ holds.
    [[nodiscard]] char* farBlock() const noexcept {
        char* far = nullptr;
        std::memcpy(&far, bytes_, sizeof far);
        return far;
    }
    [[nodiscard]] static std::uint32_t farSize(const char* far) noexcept {
        std::uint32_t size = 0;
        std::memcpy(&size, far, sizeof size);
        return size;
    }
    void release() noexcept {
        if (size_ == ON_HEAP) {
            char* const far = farBlock();
            const std::size_t bytes = FAR_HEADER + farSize(far);
            if (bytes <= SMALL_BLOCK_MAX)
                giveSmallBlock(far, bytes);
            else
                ::operator delete(far);
        }
        size_ = 0;
    }
    // Takes other's text, leaving other empty; this must hold none.
    void take(ShortText& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }

    char bytes_[IN_PLACE] = {};
    std::uint8_t size_ =
        0; // up to IN_PLACE: the text is in bytes_; ON_HEAP: bytes_ holds its block
};
static_assert(sizeof(ShortText) == 12 && alignof(ShortText) == 1);
