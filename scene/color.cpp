/*
 * Turns a hue number into red, green and blue intensities by way of one palette entry, the one
 * halfway along the hue's range.
 */
#include "scene/color.h"

#include <cstdint>

#include "scene/world.h"

Color hueColor(const Palette& palette, int hue) {
    const HueRange range = palette.hueRanges[(hue >= 0 && hue <= 255) ? hue : 0];
    int entry = range.firstIndex + range.span / 2;
    if (entry > 255) entry = 255;
    const std::uint32_t rgb = paletteColor(&palette, entry);
    // A component of 32 becomes 0.5.
    constexpr double SIXTY_FOURTH = 0.015625;
    return {static_cast<double>((rgb >> 16) & 0x3F) * SIXTY_FOURTH,
            static_cast<double>((rgb >> 8) & 0x3F) * SIXTY_FOURTH,
            static_cast<double>(rgb & 0x3F) * SIXTY_FOURTH};
}
