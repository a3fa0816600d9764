#pragma once
// The word form of a PLG polygon line's colour field: "shaded_H_V",
// "metal_H_V", "glass_H_V" and "indexed_N", in any case of letters.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "scene/surface.h"
#include "scene/text.h"

struct ColorWords {
    ColorCode code = 1;
    const char* end = nullptr; // just after the field's last number
};
// The ColorCode of a word-form colour field at the start of line.
[[nodiscard]] ColorWords parseColorWords(const char* line);

// Whether every part after an underscore of a word-form colour field that
// parseColorWords knows begins with a number.
[[nodiscard]] bool colorWordNumbersGiven(std::string_view field);

// parseColorWords for the polygon lines of one reader, which repeat a few
// colour fields: what it makes of a field depends on the field's
// characters alone (the first word of the line), so a field met lately is
// not decoded again.
class ColorWordCache {
  public:
    // Inline: the polygon lines of a large mesh come here one by one.
    [[nodiscard, gnu::always_inline]] ColorWords parse(const char* line) {
        const char* field = line;
        while (isCSpace(*field)) ++field;
        const char* fieldEnd = field;
        while (*fieldEnd != '\0' && !isCSpace(*fieldEnd)) ++fieldEnd;
        const auto length = static_cast<std::size_t>(fieldEnd - field);
        if (length == 0 || length > LONGEST) return parseColorWords(line);
        const std::size_t slot = (length + static_cast<unsigned char>(field[0]) * 3u +
                                  static_cast<unsigned char>(field[length - 1]) * 7u +
                                  static_cast<unsigned char>(field[length / 2]) * 13u) %
                                 SLOTS;
        Entry& entry = entries_[slot];
        if (entry.length == length && std::memcmp(entry.field, field, length) == 0)
            return ColorWords{entry.code, field + entry.endOffset};
        return decodeAndKeep(line, field, fieldEnd, entry);
    }

  private:
    static constexpr std::size_t SLOTS = 16;
    static constexpr std::size_t LONGEST = 24; // longer fields are decoded each time
    struct Entry {
        std::uint8_t length = 0; // 0: empty
        std::uint8_t endOffset = 0;
        ColorCode code = 0;
        char field[LONGEST];
    };
    // A field not met lately, between field and fieldEnd: decoded, and kept
    // in entry.
    ColorWords decodeAndKeep(const char* line, const char* field, const char* fieldEnd,
                             Entry& entry);
    Entry entries_[SLOTS];
};
