#pragma once
// Where the glTF writer places things: points in output units with the z
// mirror, and the turns of segments, cameras and lights in the mirrored
// axes, each computed the way the VRML writer computes its Translation,
// Rotation, location, direction and orientation, so that a point of the
// scene lands at the same place in both formats.
#include "scene/math.h"

struct Segment;
struct Camera;
struct World;
struct Shape;
struct Rep;
struct SurfaceMap;

// A point in output units, computed in double.
struct OutputPoint {
    double x = 0, y = 0, z = 0;
};
// A unit quaternion, x y z the vector part.
struct Quaternion {
    double x = 0, y = 0, z = 0, w = 1;
};

// Every length times scale, z negated: the input is left-handed, the output
// right-handed.
[[nodiscard]] OutputPoint mirroredPoint(const Vector& p, double scale);
// A segment's local turn in the mirrored axes: about Z by the angle z, then
// about X by -x, then about Y by -y (outermost first), with the angles of
// matrixToAngles turned to radians by the float nearest pi/180.
[[nodiscard]] Quaternion segmentTurn(const Matrix& local);
// The turn that carries the output's default view (along -z, +y up) onto a
// camera placed by world: S R S, with S the z mirror and R the world rotation.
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
// The map that colours a Segment's Shape: the Segment's own, else the
// Shape's; nullptr when neither has one.
[[nodiscard]] const SurfaceMap* segmentSurfaceMap(const Segment& segment);
// The world transform of what a segment places; the identity for none.
[[nodiscard]] const Matrix& worldOf(const Segment* segment);
// A segment is written (a Separator, a node, a Transform) when it carries
// a shape or has children.
[[nodiscard]] bool isWrittenSegment(const Segment& segment);
// The first camera of the list whose name is "1" in any letter case: the
// one every writer writes first. nullptr when there is none.
[[nodiscard]] const Camera* cameraOne(const World& world);
