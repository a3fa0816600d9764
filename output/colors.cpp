/*
 * Writes palette hues and the ambient level as number triples to an Output; the finish lookup only
 * classifies a surface.
 */
#include "output/colors.h"

#include "output/output.h"
#include "scene/color.h"
#include "scene/surface.h"

void writeHueColor(Output& out, const Palette& palette, int hue) {
    const Color c = hueColor(palette, hue);
    out.putTriple(c.red, c.green, c.blue);
}

void writeAmbient(Output& out, float outputAmbient) {
    const double ambient = outputAmbient;
    out.putTriple(ambient, ambient, ambient);
}

Finish surfaceFinish(const Surface* surface) {
    // Tested first, because the type is read through this pointer.
    if (!surface) return Finish::PLAIN;
    if (surface->type == SURFACE_METAL) return Finish::METAL;
    if (surface->type == SURFACE_GLASS) return Finish::GLASS;
    return Finish::PLAIN;
}
