#include "vrml/values.h"

#include "output/output.h"
#include "scene/math.h"

void writeMirroredPoint(Output& out, const Vector& p, float outputScale) {
    const double scale = outputScale;
    out.putTriple(p.x * scale, p.y * scale, p.z * -scale);
}
