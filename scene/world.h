#pragma once
// The World of a conversion and its Palette.
#include <cstdint>
#include <cstdio>

struct Segment;
struct Light;
struct Camera;

struct PaletteColor {
    std::uint8_t red = 0, green = 0, blue = 0;
};
struct HueRange {
    std::uint8_t firstIndex = 0, span = 0;
};
struct Palette {
    PaletteColor rgb[256];
    HueRange hueRanges[256];
    std::uint32_t paletteFlags = 0;
};
static_assert(sizeof(PaletteColor) == 3 && sizeof(HueRange) == 2);

// The built-in palette, which every World starts with.
extern const Palette defaultPalette;

inline constexpr std::uint16_t WORLD_FLY_MODE = 0x01;
inline constexpr std::uint16_t WORLD_SCREEN_CLEAR = 0x04;
inline constexpr std::uint16_t WORLD_OPTION_H = 0x08;
inline constexpr std::uint32_t PALETTE_USABLE = 0x01;

struct World {
    Segment* rootSegments = nullptr; // newest first
    Light* lights = nullptr;         // newest first
    Camera* cameras = nullptr;       // newest first
    Camera* currentCamera = nullptr;
    float ambient = 0.5f;
    float worldScale = 1.0f;
    float spaceStep = 100.0f;
    float angleStep = 5.0f;
    std::uint16_t worldFlags = WORLD_FLY_MODE | WORLD_SCREEN_CLEAR | WORLD_OPTION_H;
    std::int32_t backdropColors[10] = {136, 3};
    std::int32_t backdropColorCount = 2;
    Palette palette = defaultPalette;
};

void resetPalette(Palette* palette);
// 0, -1 for a null argument, -2 when fewer than 256 colours could be read.
int loadPalette(std::FILE* stream, Palette* palette);
// Entry 0xRRGGBB; entries outside 0-255 give 0.
[[nodiscard]] std::uint32_t paletteColor(const Palette* palette, int entry);
