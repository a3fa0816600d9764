#include "vrml/values.h"

#include "output/output.h"
#include "scene/color.h"
#include "scene/math.h"

void writeMirroredPoint(Output& out, const Vector& p, float outputScale) {
    const double scale = outputScale;
    out.putTriple(p.x * scale, p.y * scale, p.z * -scale);
}

void writeHueColor(Output& out, const Palette& palette, int hue) {
    const Color c = hueColor(palette, hue);
    out.putTriple(c.red, c.green, c.blue);
}

void writeAmbient(Output& out, float outputAmbient) {
    const double ambient = outputAmbient;
    out.putTriple(ambient, ambient, ambient);
}
