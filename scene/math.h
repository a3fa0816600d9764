#pragma once
// Vectors, rigid transforms and angles. Values are stored as floats and
// computed in double; every result is rounded to float when it is stored.
// Angles are degrees at every interface.

// A double stored as float: every computed value is rounded through here.
[[nodiscard]] constexpr float toFloat(double v) { return static_cast<float>(v); }

struct Vector {
    float x = 0, y = 0, z = 0;
};

// A rigid transform: a row-major 3x3 rotation (element (r, c) is
// rotation[r * 3 + c]) and a translation, mapping p to rotation * p + translation.
struct Matrix {
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vector translation;
};

// PI is 3.14159262, not the double nearest pi (3.14159265...): every
// conversion between degrees and radians uses this value.
inline constexpr double PI = 3.14159262;
// 1/180 cut after sixteen fives; degrees to radians is a * PI * DEGREE_FACTOR.
inline constexpr double DEGREE_FACTOR = 0.005555555555555555;
// Radians to degrees is r * 180.0 * INVERSE_PI, multiplied in that order.
inline constexpr double INVERSE_PI = 0.31830988958714834;
inline constexpr double RIGHT_ANGLE = 1.57079631;
inline constexpr double ANGLE_EPSILON = 1e-6;

struct Angles {
    float x = 0, y = 0, z = 0;
};

[[nodiscard]] Vector setVector(float x, float y, float z);
[[nodiscard]] Vector subtractVectors(const Vector& a, const Vector& b);
[[nodiscard]] double vectorLength(const Vector& v);
// Scales v to length 1; callers never pass a zero vector.
void normalizeVector(Vector& v);
// n = a x b scaled to length 1, or (0, 0, 0) when the product is zero;
// returns the length of a x b as a float.
float unitCross(Vector& n, const Vector& a, const Vector& b);

[[nodiscard]] double sinDeg(float angle);
// Computed as the sine of angle + 90, so cosDeg(90) is about 3.36e-8.
[[nodiscard]] double cosDeg(float angle);

[[nodiscard]] Matrix identityMatrix();
void identityRotation(Matrix& m);
// d.rotation = a.rotation * b.rotation; d.translation is left as it is.
void multiplyRotations(Matrix& d, const Matrix& a, const Matrix& b);
// a after b: a point is mapped by b, then by a.
[[nodiscard]] Matrix composeMatrices(const Matrix& a, const Matrix& b);
// Inverse of a rigid transform (relies on an orthonormal rotation).
[[nodiscard]] Matrix invertRigid(const Matrix& s);
[[nodiscard]] Vector transformPoint(const Matrix& m, const Vector& p);
// m.rotation = Rot * m.rotation for the elementary rotation about the axis;
// the translation is not touched.
void rotateMatrixX(Matrix& m, float angle);
void rotateMatrixY(Matrix& m, float angle);
void rotateMatrixZ(Matrix& m, float angle);
[[nodiscard]] Vector matrixColumn(const Matrix& m, int column);
// Angles x, y, z with Rz(z) * Rx(x) * Ry(y) == m.rotation.
[[nodiscard]] Angles matrixToAngles(const Matrix& m);
