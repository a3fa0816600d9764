#include "output/placement.h"

#include <algorithm>
#include <cmath>

#include "scene/segment.h"
#include "scene/shape.h"

namespace {

// The float nearest pi/180 (not PI * DEGREE_FACTOR of the angle math): what
// output radians are made from.
constexpr float DEGREES_TO_RADIANS = 0.0174532924f;
// Scales a Rep's size into the distance at which the level of detail switches.
constexpr double LOD_FACTOR = 160.0;

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion aboutAxis(const AxisTurn& turn) {
    Quaternion q;
    const double s = std::sin(turn.radians / 2);
    if (turn.axis == Axis::X) q.x = s;
    if (turn.axis == Axis::Y) q.y = s;
    if (turn.axis == Axis::Z) q.z = s;
    q.w = std::cos(turn.radians / 2);
    return q;
}

// Length 1, w not negative; the identity for a quaternion that is zero or
// not finite.
Quaternion normalized(Quaternion q) {
    const double length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0) || !std::isfinite(length)) return {};
    const double sign = q.w < 0 ? -1.0 : 1.0;
    return {q.x * sign / length, q.y * sign / length, q.z * sign / length, q.w * sign / length};
}

} // namespace

const Matrix& worldOf(const Segment* segment) {
    static const Matrix identity;
    return segment ? segment->world : identity;
}

SegmentTurns segmentTurns(const Matrix& local) {
    const Angles a = matrixToAngles(local);
    const double factor = DEGREES_TO_RADIANS;
    SegmentTurns t;
    if (a.z != 0) t.turns[t.count++] = {Axis::Z, a.z * factor};
    if (a.x != 0) t.turns[t.count++] = {Axis::X, -a.x * factor};
    if (a.y != 0) t.turns[t.count++] = {Axis::Y, -a.y * factor};
    return t;
}

Quaternion segmentTurn(const Matrix& local) {
    // A Segment that is not turned, as most are: no turn, without finding
    // the angles (the turn found from them is the same).
    if (std::ranges::equal(local.rotation, IDENTITY_MATRIX.rotation)) return {};
    const SegmentTurns t = segmentTurns(local);
    Quaternion q;
    for (int k = 0; k < t.count; ++k) q = multiply(q, aboutAxis(t.turns[k]));
    return normalized(q);
}

MirroredRotation cameraRotation(const Matrix& world) {
    MirroredRotation q;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double r = world.rotation[i * 3 + j];
            q.m[i][j] = ((i == 2) != (j == 2)) ? -r : r;
        }
    return q;
}

Quaternion cameraTurn(const Matrix& world) {
    const MirroredRotation rotation = cameraRotation(world);
    const auto& m = rotation.m;
    // The largest of w, x, y, z is taken from the diagonal, the others from
    // sums and differences of the off-diagonal elements.
    const double trace = m[0][0] + m[1][1] + m[2][2];
    Quaternion q;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s, s / 4};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
        q = {s / 4, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s, (m[2][1] - m[1][2]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
        q = {(m[0][1] + m[1][0]) / s, s / 4, (m[1][2] + m[2][1]) / s, (m[0][2] - m[2][0]) / s};
    } else {
        const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
        q = {(m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, s / 4, (m[1][0] - m[0][1]) / s};
    }
    return normalized(q);
}

Vector lightDirection(const Matrix& world) { return matrixColumn(world, 2); }

Quaternion turnFromMinusZ(const Vector& direction) {
    const double length = vectorLength(direction);
    if (!(length > 0) || !std::isfinite(length)) return {};
    const double x = direction.x / length, y = direction.y / length, z = direction.z / length;
    // From a = (0, 0, -1) to b: the vector part a x b, w = 1 + a . b, scaled.
    const double w = 1.0 - z;
    if (w < 1e-9) return {0, 1, 0, 0};
    return normalized({y, -x, 0, w});
}

double lodRange(const Shape& shape, const Rep& rep, double scale) {
    const float base = static_cast<float>(shapeRadius(shape) * scale);
    return static_cast<double>(base) * LOD_FACTOR / static_cast<double>(rep.size);
}
