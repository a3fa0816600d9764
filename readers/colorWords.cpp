#include "readers/colorWords.h"

#include <cstring>

#include "readers/numbers.h"
#include "scene/text.h"

bool colorWordNumbersGiven(std::string_view field) {
    const auto beginsWithNumber = [](std::string_view part) {
        if (!part.empty() && (part[0] == '-' || part[0] == '+')) part.remove_prefix(1);
        return !part.empty() && isAsciiDigit(part[0]);
    };
    const bool indexed = startsWithIgnoreCase(field, "indexed_");
    std::size_t at = field.find('_');
    for (int part = 0; part < (indexed ? 1 : 2) && at != std::string_view::npos; ++part) {
        const std::size_t next = field.find('_', at + 1);
        if (!beginsWithNumber(field.substr(at + 1, next - (at + 1)))) return false;
        at = next;
    }
    return true;
}

namespace {

struct ColorPart {
    long value = 0;
    const char* end = nullptr; // nullptr: the part does not begin with a number
};

// The integer literal at the start of a part of a colour field that ends at
// fieldEnd; a part that does not begin with a number counts as 0.
ColorPart readColorPart(const char* part, const char* fieldEnd) {
    if (part >= fieldEnd) return {};
    char* end = nullptr;
    // The part begins with no white space, so strtol starts right at it and
    // stops at the next underscore or at the end of the field.
    const long v = scanInteger(part, &end);
    if (end == part) return {};
    return {v, end};
}

} // namespace

ColorWords parseColorWords(const char* line) {
    // The field is the first word of the line; when it is malformed or
    // unknown, or its last number is missing, the count n follows the field.
    const char* field = line;
    while (isCSpace(*field)) ++field;
    const char* fieldEnd = field;
    while (*fieldEnd != '\0' && !isCSpace(*fieldEnd)) ++fieldEnd;
    ColorWords result{1, fieldEnd};

    const auto length = static_cast<std::size_t>(fieldEnd - field);
    const auto* first = static_cast<const char*>(std::memchr(field, '_', length));
    if (!first) return result;
    const std::string_view word(field, static_cast<std::size_t>(first - field));

    if (equalsIgnoreCase(word, "indexed")) {
        const ColorPart n = readColorPart(first + 1, fieldEnd);
        result.code = static_cast<ColorCode>(0x8000 | (toInt(n.value) & 0x7FFF));
        if (n.end) result.end = n.end;
        return result;
    }

    unsigned type;
    if (equalsIgnoreCase(word, "shaded"))
        type = 1;
    else if (equalsIgnoreCase(word, "metal"))
        type = 2;
    else if (equalsIgnoreCase(word, "glass"))
        type = 3;
    else
        return result;
    const auto* second = static_cast<const char*>(
        std::memchr(first + 1, '_', static_cast<std::size_t>(fieldEnd - first - 1)));
    if (!second) return result;

    const auto h = static_cast<unsigned>(toInt(readColorPart(first + 1, fieldEnd).value)) & 15u;
    const ColorPart vPart = readColorPart(second + 1, fieldEnd);
    const auto v = static_cast<unsigned>(toInt(vPart.value));
    const unsigned low = type == 1 ? (v & 255u) : (v & 31u) * 8u;
    result.code = static_cast<ColorCode>((type << 12) + h * 256u + low);
    if (vPart.end) result.end = vPart.end;
    return result;
}

ColorWords ColorWordCache::decodeAndKeep(const char* line, const char* field, const char* fieldEnd,
                                         Entry& entry) {
    const ColorWords words = parseColorWords(line);
    // The end lies within the field; anything else is not kept.
    if (words.end >= field && words.end <= fieldEnd) {
        entry.length = static_cast<std::uint8_t>(fieldEnd - field);
        std::memcpy(entry.field, field, entry.length);
        entry.code = words.code;
        entry.endOffset = static_cast<std::uint8_t>(words.end - field);
    }
    return words;
}
