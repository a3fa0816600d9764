#pragma once
// Where both writers place things: points in output units with the z
// mirror, the turns of segments, cameras and lights in the mirrored axes,
// and the distances at which a level of detail is shown. Each writer spells
// these in its own terms (Rotation nodes or quaternions), but from these
// values, so that a point of the scene lands at the same place in every
// format.
#include "output/output.h"
#include "scene/math.h"

struct Segment;
struct Shape;
struct Rep;

// A point in output units, computed in double.
struct OutputPoint {
    double x = 0, y = 0, z = 0;
};
// A unit quaternion, x y z the vector part.
struct Quaternion {
    double x = 0, y = 0, z = 0, w = 1;
};

// Every length times scale, z negated: the input is left-handed, the output
// right-handed. Inline: the point lists of large meshes go through here.
[[nodiscard]] inline OutputPoint mirroredPoint(const Vector& p, double scale) {
    return {p.x * scale, p.y * scale, p.z * -scale};
}

// "x y z" of mirroredPoint(p, scale), each "%f", written at `at`, which has
// MIRRORED_POINT_ROOM characters of room; returns its end. The point lists
// of large meshes go through here in every text format.
inline constexpr std::size_t MIRRORED_POINT_ROOM = 3 * FIXED_ROOM + 2;
[[nodiscard]] inline char* mirroredPointAt(char* at, const Vector& p, double scale) {
    const OutputPoint o = mirroredPoint(p, scale);
    at = fixedAt(at, o.x);
    *at++ = ' ';
    at = fixedAt(at, o.y);
    *at++ = ' ';
    return fixedAt(at, o.z);
}

// The world placement of a light or camera: its segment's, or none.
[[nodiscard]] const Matrix& worldOf(const Segment* segment);

// One turn about a coordinate axis.
enum class Axis { X, Y, Z };
struct AxisTurn {
    Axis axis = Axis::Z;
    double radians = 0;
};
// A segment's local turn in the mirrored axes, outermost first: about Z by
// the angle z, then about X by -x, then about Y by -y, so that the geometry
// turns about Y, then X, then Z, as the rotation composes them (the z mirror
// keeps the sense of a turn about Z and reverses those about X and Y). The
// angles of matrixToAngles are turned to radians by the float nearest
// pi/180; an angle of 0 gives no turn.
struct SegmentTurns {
    AxisTurn turns[3];
    int count = 0;
};
[[nodiscard]] SegmentTurns segmentTurns(const Matrix& local);
// The same turns composed into one quaternion.
[[nodiscard]] Quaternion segmentTurn(const Matrix& local);

// The rotation that carries the output's default view (along -z, +y up)
// onto a camera placed by world: S R S, with S the z mirror and R the world
// rotation, that is R with the sign of element (i, j) flipped when exactly
// one of i and j is 2. Row-major, in double.
struct MirroredRotation {
    double m[3][3];
};
[[nodiscard]] MirroredRotation cameraRotation(const Matrix& world);
// The same rotation as a quaternion.
[[nodiscard]] Quaternion cameraTurn(const Matrix& world);

// The direction a directional light placed by world shines along: the third
// column of the world rotation, as it is.
[[nodiscard]] Vector lightDirection(const Matrix& world);
// The shortest turn that carries -z onto direction (any length); a half
// turn about Y for +z, none for a zero or non-finite direction.
[[nodiscard]] Quaternion turnFromMinusZ(const Vector& direction);

// The distance below which a level of detail of the shape is shown, in
// output units: the shape's radius times scale (rounded to float), times
// 160, over the representation's size (infinite for size 0).
[[nodiscard]] double lodRange(const Shape& shape, const Rep& rep, double scale);
