/*
 * Supplies the world record that a conversion fills and the 256-entry palette its colours are
 * looked up in. The built-in palette is computed at compile time and serves both as the static
 * world's start value and as the source for later resets. Loading a palette starts from that copy
 * and overlays the bytes of a stream, so a short stream leaves built-in values behind. After the
 * world has been read, its scale, ambient level and palette are handed to the scene writers as
 * settings.
 */
#include "driver/world.h"

namespace {

// The built-in palette, as 0xRRGGBB with 6-bit intensities: row 0 holds
// sixteen fixed colours, row h (h = 1 to 15) the shades of hue h from dark
// to bright.
// clang-format off
constexpr std::uint32_t DEFAULT_RGB[256] = {
    0x000000, 0x00002A, 0x002A00, 0x002A2A, 0x2A0000, 0x2A002A, 0x2A1500, 0x2A2A2A,
    0x151515, 0x15153F, 0x153F15, 0x153F3F, 0x3F1515, 0x3F153F, 0x3F3F15, 0x3F3F3F,
    0x050000, 0x080000, 0x0A0000, 0x0C0000, 0x0F0000, 0x110000, 0x140000, 0x170000,
    0x1A0000, 0x1E0000, 0x220000, 0x260000, 0x2B0000, 0x310000, 0x380000, 0x3F0000,
    0x050200, 0x080400, 0x0A0400, 0x0C0600, 0x0F0700, 0x110800, 0x140A00, 0x170B00,
    0x1A0D00, 0x1E0E00, 0x221000, 0x261200, 0x2B1500, 0x311800, 0x381B00, 0x3F1F00,
    0x050202, 0x080404, 0x0A0404, 0x0C0606, 0x0F0707, 0x110808, 0x140A0A, 0x170B0B,
    0x1A0D0D, 0x1E0E0E, 0x221010, 0x261212, 0x2B1515, 0x311818, 0x381B1B, 0x3F1F1F,
    0x050302, 0x080604, 0x0A0704, 0x0C0906, 0x0F0B07, 0x110D08, 0x140F0A, 0x17110B,
    0x1A130D, 0x1E160E, 0x221910, 0x261C12, 0x2B2015, 0x312518, 0x38291B, 0x3F2F1F,
    0x050502, 0x080804, 0x0A0A04, 0x0C0C06, 0x0F0F07, 0x111108, 0x14140A, 0x17170B,
    0x1A1A0D, 0x1E1E0E, 0x222210, 0x262612, 0x2B2B15, 0x313118, 0x38381B, 0x3F3F1F,
    0x050500, 0x080800, 0x0A0A00, 0x0C0C00, 0x0F0F00, 0x111100, 0x141400, 0x171700,
    0x1A1A00, 0x1E1E00, 0x222200, 0x262600, 0x2B2B00, 0x313100, 0x383800, 0x3F3F00,
    0x000502, 0x000804, 0x000A04, 0x000C06, 0x000F07, 0x001108, 0x00140A, 0x00170B,
    0x001A0D, 0x001E0E, 0x002210, 0x002612, 0x002B15, 0x003118, 0x00381B, 0x003F1F,
    0x000500, 0x000800, 0x000A00, 0x000C00, 0x000F00, 0x001100, 0x001400, 0x001700,
    0x001A00, 0x001E00, 0x002200, 0x002600, 0x002B00, 0x003100, 0x003800, 0x003F00,
    0x000503, 0x000806, 0x000A07, 0x000C09, 0x000F0B, 0x00110D, 0x00140F, 0x001711,
    0x001A13, 0x001E16, 0x002219, 0x00261C, 0x002B20, 0x003125, 0x003829, 0x003F2F,
    0x000305, 0x000608, 0x00070A, 0x00090C, 0x000B0F, 0x000D11, 0x000F14, 0x001117,
    0x00131A, 0x00161E, 0x001922, 0x001C26, 0x00202B, 0x002531, 0x002938, 0x002F3F,
    0x000005, 0x000008, 0x00000A, 0x00000C, 0x00000F, 0x000011, 0x000014, 0x000017,
    0x00001A, 0x00001E, 0x000022, 0x000026, 0x00002B, 0x000031, 0x000038, 0x00003F,
    0x050005, 0x080008, 0x0A000A, 0x0C000C, 0x0F000F, 0x110011, 0x140014, 0x170017,
    0x1A001A, 0x1E001E, 0x220022, 0x260026, 0x2B002B, 0x310031, 0x380038, 0x3F003F,
    0x050003, 0x080006, 0x0A0007, 0x0C0009, 0x0F000B, 0x11000D, 0x14000F, 0x170011,
    0x1A0013, 0x1E0016, 0x220019, 0x26001C, 0x2B0020, 0x310025, 0x380029, 0x3F002F,
    0x020202, 0x040404, 0x050505, 0x060606, 0x070707, 0x080808, 0x0A0A0A, 0x0B0B0B,
    0x0D0D0D, 0x0F0F0F, 0x111111, 0x131313, 0x161616, 0x191919, 0x1C1C1C, 0x202020,
    0x050505, 0x080808, 0x0A0A0A, 0x0C0C0C, 0x0F0F0F, 0x111111, 0x141414, 0x171717,
    0x1A1A1A, 0x1E1E1E, 0x222222, 0x262626, 0x2B2B2B, 0x313131, 0x383838, 0x3F3F3F,
};
// clang-format on

constexpr Palette makeDefaultPalette() {
    Palette p{};
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = DEFAULT_RGB[i];
        // The casts keep the low eight bits: entry 6, 0x2A1500, becomes red 0x2A, green 0x15, blue
        // 0x00. The values stay 6-bit here, at most 0x3F.
        p.rgb[i] = PaletteColor{static_cast<std::uint8_t>(c >> 16),
                                static_cast<std::uint8_t>((c >> 8) & 0xFF),
                                static_cast<std::uint8_t>(c & 0xFF)};
    }
    // Hues 0 to 15 own one run of sixteen entries each; the rest resolve to entry 0.
    for (int h = 0; h < 16; ++h) p.hueRanges[h] = HueRange{static_cast<std::uint8_t>(16 * h), 15};
    p.paletteFlags = PALETTE_USABLE;
    return p;
}

// The defaults of a World, which the static record holds from the start.
constexpr World makeDefaultWorld() {
    World w;
    w.palette = makeDefaultPalette();
    return w;
}

} // namespace

// constinit makes the compiler reject a start value that needs run-time code, so other static
// initialisers can already use these three objects.
constinit const Palette defaultPalette = makeDefaultPalette();
constinit World theWorld = makeDefaultWorld();
constinit World* currentWorld = &theWorld;

// Returns a used record to its defaults, except for the camera list; a caller that wants that
// emptied too clears it first, as resetProcessState does. Null gives null.
World* initWorld(World* world) {
    if (!world) return nullptr;
    Camera* const cameras = world->cameras; // kept as it is
    *world = World{};
    world->cameras = cameras;
    // World{} does not go through makeDefaultWorld, so the built-in palette has to be put back
    // separately.
    resetPalette(&world->palette);
    // A current world that is already set stays current, even when another record is initialised.
    if (!currentWorld) currentWorld = world;
    return world;
}

// Scale and ambient are copied, so call this after the world has been read. The palette is only
// pointed to: the world must outlive the settings.
WriterSettings writerSettings(const World& world, bool writeBackground) {
    WriterSettings settings;
    // A worldScale of 2500 gives 2.5; the division is done in double and rounded to float once.
    settings.outputScale = static_cast<float>(static_cast<double>(world.worldScale) / 1000.0);
    settings.outputAmbient = world.ambient;
    settings.writeBackground = writeBackground;
    settings.palette = &world.palette;
    return settings;
}

void resetPalette(Palette* palette) {
    if (palette) *palette = defaultPalette;
}

// Returns 0 on success, -1 for a null argument with nothing touched, and -2 when the colours are
// incomplete. The stream stays open for the caller to close.
int loadPalette(std::FILE* stream, Palette* palette) {
    if (!stream || !palette) return -1;
    resetPalette(palette);
    // A partial last colour still replaces the bytes it has, as a block read
    // straight into the table would.
    const std::size_t colourBytes = std::fread(palette->rgb, 1, sizeof palette->rgb, stream);
    // The palette remains usable after -2, since the reset set its flag: entries the stream did
    // not reach keep their built-in colours, and the hue ranges are all built-in.
    if (colourBytes < sizeof palette->rgb) return -2;
    (void)std::fread(palette->hueRanges, 1, sizeof palette->hueRanges, stream); // short is fine
    palette->paletteFlags |= PALETTE_USABLE;
    return 0;
}

// Packs an entry as 0xRRGGBB with its intensities unscaled. A null palette or an entry outside 0
// to 255 gives 0, which callers cannot tell from a black entry.
std::uint32_t paletteColor(const Palette* palette, int entry) {
    if (!palette || entry < 0 || entry > 255) return 0;
    const PaletteColor& c = palette->rgb[entry];
    return (std::uint32_t{c.red} << 16) | (std::uint32_t{c.green} << 8) | c.blue;
}
