/*
 * Turns a light or camera record into one VRML node, placed by the world matrix of its segment.
 * Both writers put the optional DEF name first, since it must stand directly before the node it
 * names. Positions are scaled by the output scale, while directions and the camera's turn are not.
 */
#include "vrml/lightWriter.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "output/names.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/settings.h"
#include "scene/light.h"
#include "vrml/values.h"

namespace {

// The camera's turn, cameraRotation, as VRML's axis and angle (VRML's
// default camera looks along -z with +y up).
void writeOrientation(Output& out, const Matrix& world) {
    const MirroredRotation rotation = cameraRotation(world);
    const auto& q = rotation.m;
    bool identity = true;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (q[i][j] != (i == j ? 1.0 : 0.0)) identity = false;
    // Without a turn the axis is undefined, so a fixed one is written with angle 0.
    if (identity) {
        out.put("\torientation 0.000000 0.000000 1.000000 0.0\n");
        return;
    }
    // Rounding can push the cosine just past 1 or -1, where acos gives NaN.
    const double cosAngle = std::clamp((q[0][0] + q[1][1] + q[2][2] - 1.0) / 2.0, -1.0, 1.0);
    const double angle = std::acos(cosAngle);
    // The length of this vector is twice the sine of the angle. A quarter turn about z gives (0,
    // 0, 2), which the division below makes (0, 0, 1).
    double axis[3] = {q[2][1] - q[1][2], q[0][2] - q[2][0], q[1][0] - q[0][1]};
    double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (!(length > 1e-6)) {
        // A half turn: the antisymmetric part vanishes, and Q + I is twice
        // the outer product of the axis with itself, so its longest column
        // (the first on a tie) lies along the axis.
        int best = 0;
        double bestLength = -1;
        for (int j = 0; j < 3; ++j) {
            const double c[3] = {q[0][j] + (j == 0), q[1][j] + (j == 1), q[2][j] + (j == 2)};
            const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            if (l > bestLength) {
                best = j;
                bestLength = l;
            }
        }
        for (int i = 0; i < 3; ++i) axis[i] = q[i][best] + (i == best);
        length = bestLength;
    }
    out.put("\torientation ");
    out.putTriple(axis[0] / length, axis[1] / length, axis[2] / length);
    out.put(' ');
    out.putFixed(angle);
    out.put('\n');
}

} // namespace

void writeLight(Output& out, const Light& light, const WriterSettings& settings) {
    writeDef(out, light.name);
    const Matrix& world = worldOf(light.segment);
    if (light.type == LightType::POINT) {
        out.put("PointLight {\n\tlocation ");
        writeMirroredPoint(out, world.translation, settings.outputScale);
    } else {
        const Vector d = lightDirection(world);
        out.put("DirectionalLight {\n\tdirection ");
        out.putTriple(d.x, d.y, d.z);
    }
    out.put('\n');
    // VRML takes a light as on with intensity 1 when these fields are absent, so they are written
    // only when they differ.
    if (!(light.lightFlags & LIGHT_ON)) out.put("\ton FALSE\n");
    if (light.intensity != 1.0f) {
        out.put("\tintensity ");
        out.putFixed(light.intensity);
        out.put('\n');
    }
    out.put("}\n\n");
}

void writeCamera(Output& out, const Camera& camera, const WriterSettings& settings) {
    // The prefix also spares a name such as "2" the leading underscore: it becomes camera_2.
    writeDef(out, camera.name, "camera_");
    const Matrix& world = worldOf(camera.segment);
    out.put("PerspectiveCamera {\n\tposition ");
    writeMirroredPoint(out, world.translation, settings.outputScale);
    out.put('\n');
    writeOrientation(out, world);
    out.put("}\n\n");
}
