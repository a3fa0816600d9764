#include "vrml/shapeWriter.h"

#include "driver/world.h"
#include "vrml/output.h"

void writeHueColor(Output& out, int hue) {
    const Palette& palette = currentWorld->palette;
    // A hue outside the table is drawn as hue 0; a range whose middle shade
    // lies past the last entry is drawn with the last entry.
    const HueRange range = palette.hueRanges[(hue >= 0 && hue <= 255) ? hue : 0];
    int entry = range.firstIndex + range.span / 2;
    if (entry > 255) entry = 255;
    const std::uint32_t rgb = paletteColor(&palette, entry);
    const unsigned shift[3] = {16, 8, 0};
    for (int i = 0; i < 3; ++i) {
        if (i) out.put(' ');
        out.putFixed(static_cast<double>((rgb >> shift[i]) & 0x3F) * 0.015625);
    }
}

void writeMaterial(Output&, const Segment&) {}                           // TODO(writer)
void writeRep(Output&, const Rep&, const SurfaceMap*) {}                 // TODO(writer)
void writePointSets(Output&, const Rep&, const SurfaceMap*) {}           // TODO(writer)
void writeLineSet(Output&, const Rep&) {}                                // TODO(writer)
void writeFaceSet(Output&, const Rep&) {}                                // TODO(writer)
