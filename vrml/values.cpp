/*
 * Converts the point with mirroredPoint, then lets putTriple format its three coordinates.
 */
#include "vrml/values.h"

#include "output/output.h"
#include "output/placement.h"
#include "scene/color.h"

void writeMirroredPoint(Output& out, const Vector& p, float outputScale) {
    const OutputPoint o = mirroredPoint(p, outputScale);
    out.putTriple(o.x, o.y, o.z);
}
