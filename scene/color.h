#pragma once
// Colours as the writers draw them: a hue of the World's palette, taken at
// the middle shade of its range.
struct Palette;

// Three intensities, each a 6-bit palette value over 64 (0 to 63/64).
struct Color {
    double red = 0, green = 0, blue = 0;
};

// The middle shade of the hue. A hue outside 0-255 is drawn as hue 0; a
// range whose middle shade lies past the last entry is drawn with the last
// entry.
[[nodiscard]] Color hueColor(const Palette& palette, int hue);
