// The default palette, palette files, and hue colours.
#include <string>

#include "output/colors.h"
#include "output/output.h"
#include "readers/files.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

using WorldTest = CleanState;

// Writes into an Output of its own and reads the scene's palette at call time, so a test can
// change the palette and call this again.
std::string hueColor(int hue) {
    Output out;
    writeHueColor(out, scene().world.palette, hue);
    return out.text;
}

// A palette file whose colour i is (i & 63, (i + 1) & 63, 255 - i) and whose
// hue ranges are (i, 1): different from the default everywhere.
std::string paletteBytes(std::size_t length) {
    // The layout is 256 colours of three bytes (768), then 256 ranges of two bytes (1280 in all).
    // Colour 3 is the bytes 3, 4, 252 and range 3 is 3, 1.
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i & 63);
        bytes += static_cast<char>((i + 1) & 63);
        bytes += static_cast<char>(255 - i);
    }
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
        bytes += static_cast<char>(1);
    }
    // Cuts or pads to the wanted length: 300 keeps 100 whole colours, 768 drops the ranges, and
    // 2000 adds 720 filler bytes.
    bytes.resize(length, '\x07');
    return bytes;
}

// Must stay in step with the formula in paletteBytes. Red is the high byte, so fileColor(99) is
// 0x23249C.
std::uint32_t fileColor(int i) {
    return (static_cast<std::uint32_t>(i & 63) << 16) |
           (static_cast<std::uint32_t>((i + 1) & 63) << 8) | static_cast<std::uint32_t>(255 - i);
}

} // namespace

TEST_F(WorldTest, DefaultPaletteEntriesAndHues) {
    const Palette* p = &scene().world.palette;
    EXPECT_EQ(paletteColor(p, 0), 0x000000u);
    EXPECT_EQ(paletteColor(p, 7), 0x2A2A2Au);
    EXPECT_EQ(paletteColor(p, 15), 0x3F3F3Fu);
    EXPECT_EQ(paletteColor(p, 55), 0x170B0Bu);
    EXPECT_EQ(paletteColor(p, 100), 0x0F0F00u);
    EXPECT_EQ(paletteColor(p, 255), 0x3F3F3Fu);
    // The first 16 hues share out the 256 entries in runs of 16. The span is the distance to the
    // last entry, hence 15: hue 3 covers 48 to 63.
    for (int h = 0; h < 16; ++h) {
        EXPECT_EQ(p->hueRanges[h].firstIndex, 16 * h);
        EXPECT_EQ(p->hueRanges[h].span, 15);
    }
    EXPECT_EQ(p->hueRanges[16].firstIndex, 0);
    EXPECT_EQ(p->hueRanges[255].span, 0);
    EXPECT_EQ(p->paletteFlags, 1u);
}

// The entry is firstIndex plus half the span, rounded down: hue 3 gives 48 + 7 = 55. Its red,
// 0x17, is 23, and 23 / 64 is 0.359375.
TEST_F(WorldTest, HueColoursAreTheMiddleShadeInSixtyFourths) {
    EXPECT_EQ(hueColor(0), "0.656250 0.656250 0.656250");  // entry 7
    EXPECT_EQ(hueColor(1), "0.359375 0.000000 0.000000");  // entry 23
    EXPECT_EQ(hueColor(3), "0.359375 0.171875 0.171875");  // entry 55, the default sky
    EXPECT_EQ(hueColor(15), "0.359375 0.359375 0.359375"); // entry 247
    EXPECT_EQ(hueColor(16), "0.000000 0.000000 0.000000"); // entry 0
    // Bytes of 64 and above count by their low six bits.
    Palette& p = scene().world.palette;
    // 255 and 127 both keep 63, and 63 / 64 is 0.984375; 64 keeps 0.
    p.rgb[7] = PaletteColor{255, 64, 127};
    EXPECT_EQ(hueColor(0), "0.984375 0.000000 0.984375");
}

TEST_F(WorldTest, HuesOutsideTheTableNeverReadOutsideIt) {
    Palette& p = scene().world.palette;
    // Hue numbers outside 0-255 are drawn as hue 0.
    EXPECT_EQ(hueColor(-1), hueColor(0));
    EXPECT_EQ(hueColor(256), hueColor(0));
    EXPECT_EQ(hueColor(1 << 30), hueColor(0));
    // A range whose middle shade lies past entry 255 is drawn with entry 255.
    p.hueRanges[20] = HueRange{250, 255};
    // Hue 20 would reach 250 + 127 = 377. Entry 255 gets a colour unlike its default, so the text
    // shows that this entry was read.
    p.rgb[255] = PaletteColor{1, 2, 3};
    EXPECT_EQ(hueColor(20), "0.015625 0.031250 0.046875");
}

TEST_F(WorldTest, PaletteFilesOfEachLength) {
    TempDir dir;
    struct Case {
        std::size_t length;
        int result;
        int coloursReplaced;
        bool rangesReplaced;
    };
    for (const Case c :
         {Case{1280, 0, 256, true}, Case{768, 0, 256, false}, Case{300, -2, 100, false},
          Case{0, -2, 0, false}, Case{2000, 0, 256, true}}) {
        SCOPED_TRACE(c.length);
        dir.write("p.pal", paletteBytes(c.length));
        // Starts zeroed, so the default colours expected past the file's end can only come from
        // loadPalette.
        Palette p{};
        std::FILE* f = openInputFile(dir.path("p.pal").c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(loadPalette(f, &p), c.result);
        std::fclose(f);
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t expected =
                i < c.coloursReplaced ? fileColor(i) : paletteColor(&defaultPalette, i);
            ASSERT_EQ(paletteColor(&p, i), expected) << i;
        }
        EXPECT_EQ(p.hueRanges[3].firstIndex, c.rangesReplaced ? 3 : 48);
        EXPECT_EQ(p.hueRanges[3].span, c.rangesReplaced ? 1 : 15);
    }
    Palette p{};
    // The default palette has flags 1, so flags still 0 show that a null file does not even load
    // the default.
    EXPECT_EQ(loadPalette(nullptr, &p), -1);
    EXPECT_EQ(p.paletteFlags, 0u); // left unchanged
}

// Both files agree on the first 100 colours, so entry 100 and range 3 are what tell the cases
// apart: leftovers of the first file would give fileColor(100) and 3.
TEST_F(WorldTest, ASecondPaletteStatementFallsBackToTheDefaultNotTheFirst) {
    TempDir dir;
    dir.write("full.pal", paletteBytes(1280));
    dir.write("short.pal", paletteBytes(300));
    runStatements("palette " + dir.path("full.pal") + "\npalette " + dir.path("short.pal"));
    const Palette& p = scene().world.palette;
    EXPECT_EQ(paletteColor(&p, 99), fileColor(99));
    EXPECT_EQ(paletteColor(&p, 100), paletteColor(&defaultPalette, 100));
    EXPECT_EQ(p.hueRanges[3].firstIndex, 48);
    // A palette file that cannot be opened leaves the palette as it is.
    runStatements("palette " + dir.path("missing.pal"));
    EXPECT_EQ(paletteColor(&scene().world.palette, 99), fileColor(99));
}
