#include "vrml/values.h"

#include "output/output.h"
#include "output/placement.h"
#include "scene/color.h"

void writeMirroredPoint(Output& out, const Vector& p, float outputScale) {
    const OutputPoint o = mirroredPoint(p, outputScale);
    out.putTriple(o.x, o.y, o.z);
}

void writeHueColor(Output& out, const Palette& palette, int hue) {
    const Color c = hueColor(palette, hue);
    out.putTriple(c.red, c.green, c.blue);
}

void writeAmbient(Output& out, float outputAmbient) {
    const double ambient = outputAmbient;
    out.putTriple(ambient, ambient, ambient);
}
