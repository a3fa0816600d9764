#pragma once
// Names and keywords are compared without regard to the case of the ASCII
// letters A to Z only; other bytes must be equal.
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// A text that keeps up to 15 bytes in place and a longer one on the heap: 16
// bytes where a std::string takes 32, for the many short names of the
// objects of a mesh.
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
        const Far far = farText();
        return {far.text, far.size};
    }
    operator std::string_view() const noexcept { return view(); }
    [[nodiscard]] std::size_t size() const noexcept { return view().size(); }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] const char* data() const noexcept { return view().data(); }
    // Throws std::bad_alloc for a long text without room, the text then as
    // it was.
    void assign(std::string_view text) {
        if (text.size() <= IN_PLACE) {
            release();
            std::memcpy(bytes_, text.data(), text.size());
            size_ = static_cast<std::uint8_t>(text.size());
            return;
        }
        char* const far = new char[text.size()];
        std::memcpy(far, text.data(), text.size());
        const auto farSize = static_cast<std::uint32_t>(text.size());
        release();
        std::memcpy(bytes_, &far, sizeof far);
        std::memcpy(bytes_ + sizeof far, &farSize, sizeof farSize);
        size_ = ON_HEAP;
    }
    friend bool operator==(const ShortText& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    static constexpr std::size_t IN_PLACE = 15;
    static constexpr std::uint8_t ON_HEAP = 0xFF;
    // A long text: its address, then its 32-bit length, in bytes_.
    struct Far {
        char* text;
        std::uint32_t size;
    };
    static_assert(sizeof(char*) + sizeof(std::uint32_t) <= IN_PLACE);

    [[nodiscard]] Far farText() const noexcept {
        Far far{};
        std::memcpy(&far.text, bytes_, sizeof far.text);
        std::memcpy(&far.size, bytes_ + sizeof far.text, sizeof far.size);
        return far;
    }
    void release() noexcept {
        if (size_ == ON_HEAP) delete[] farText().text;
        size_ = 0;
    }
    // Takes other's text, leaving other empty; this must hold none.
    void take(ShortText& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }

    char bytes_[IN_PLACE] = {};
    std::uint8_t size_ = 0; // up to IN_PLACE: the text is in bytes_; ON_HEAP: bytes_ holds a Far
};
static_assert(sizeof(ShortText) == 16);
