#include "output/placement.h"

#include <cmath>

#include "scene/light.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

// The float nearest pi/180 (not the system's PI / 180): what output radians
// are made from.
constexpr float DEGREES_TO_RADIANS = 0.0174532924f;
constexpr double LOD_FACTOR = 160.0;

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion aboutAxis(int axis, double radians) {
    Quaternion q;
    const double s = std::sin(radians / 2);
    if (axis == 0) q.x = s;
    if (axis == 1) q.y = s;
    if (axis == 2) q.z = s;
    q.w = std::cos(radians / 2);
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

OutputPoint mirroredPoint(const Vector& p, double scale) {
    return {p.x * scale, p.y * scale, p.z * -scale};
}

Quaternion segmentTurn(const Matrix& local) {
    const Angles a = matrixToAngles(local);
    const double factor = DEGREES_TO_RADIANS;
    Quaternion q;
    if (a.z != 0) q = multiply(q, aboutAxis(2, a.z * factor));
    if (a.x != 0) q = multiply(q, aboutAxis(0, -a.x * factor));
    if (a.y != 0) q = multiply(q, aboutAxis(1, -a.y * factor));
    return normalized(q);
}

Quaternion cameraTurn(const Matrix& world) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double r = world.rotation[i * 3 + j];
            m[i][j] = ((i == 2) != (j == 2)) ? -r : r;
        }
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
    const float base = static_cast<float>(shape.radius * scale);
    return static_cast<double>(base) * LOD_FACTOR / static_cast<double>(rep.size);
}

const SurfaceMap* segmentSurfaceMap(const Segment& segment) {
    if (segment.surfaceMap) return segment.surfaceMap;
    return segment.shape ? segment.shape->surfaceMap : nullptr;
}

const Matrix& worldOf(const Segment* segment) {
    static const Matrix identity;
    return segment ? segment->world : identity;
}

bool isWrittenSegment(const Segment& segment) { return segment.firstChild || segment.shape; }

const Camera* cameraOne(const World& world) {
    for (const Camera* c = world.cameras; c; c = c->next)
        if (equalsIgnoreCase(c->name, "1")) return c;
    return nullptr;
}
