/*
 * Does the arithmetic of vectors and rigid transforms, and turns rotations back into angles. The
 * three rotateMatrix functions each build an elementary rotation and pass it to preMultiply, which
 * shares multiplyRotations with composeMatrices. Starting from the identity, calling
 * rotateMatrixY, then X, then Z with the angles from matrixToAngles rebuilds the rotation, up to
 * rounding.
 */
#include "scene/math.h"

#include <cmath>

namespace {

double toRadians(float angle) { return static_cast<double>(angle) * PI * DEGREE_FACTOR; }

double toDegrees(double radians) { return radians * 180.0 * INVERSE_PI; }

float rotationAt(const Matrix& m, int row, int column) { return m.rotation[row * 3 + column]; }

// The elementary rotation built from c and s rounded to floats, applied
// after the rotation that m already holds.
void preMultiply(Matrix& m, const float (&rot)[9]) {
    Matrix r;
    for (int i = 0; i < 9; ++i) r.rotation[i] = rot[i];
    // The product is written into m while its operands are still being read, so the old rotation
    // is taken from a copy.
    const Matrix copy = m;
    multiplyRotations(m, r, copy);
}

} // namespace

Vector setVector(float x, float y, float z) { return Vector{x, y, z}; }

Vector subtractVectors(const Vector& a, const Vector& b) {
    return Vector{toFloat(static_cast<double>(a.x) - b.x), toFloat(static_cast<double>(a.y) - b.y),
                  toFloat(static_cast<double>(a.z) - b.z)};
}

double vectorLength(const Vector& v) {
    const double x = v.x, y = v.y, z = v.z;
    return std::sqrt(x * x + y * y + z * z);
}

void normalizeVector(Vector& v) {
    // A zero vector would give an infinite inverse here and NaN in each component.
    const double inverse = 1.0 / vectorLength(v);
    v.x = toFloat(v.x * inverse);
    v.y = toFloat(v.y * inverse);
    v.z = toFloat(v.z * inverse);
}

// For a = (2, 0, 0) and b = (0, 3, 0), n becomes (0, 0, 1) and 6 is returned.
float unitCross(Vector& n, const Vector& a, const Vector& b) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const Vector c{toFloat(ay * bz - az * by), toFloat(az * bx - ax * bz),
                   toFloat(ax * by - ay * bx)};
    const float length = toFloat(vectorLength(c));
    // The test is on the rounded length, the same value that is divided by below, so the division
    // never meets zero.
    if (length == 0.0f) {
        n = Vector{};
        return length;
    }
    const double inverse = 1.0 / static_cast<double>(length);
    n = Vector{toFloat(c.x * inverse), toFloat(c.y * inverse), toFloat(c.z * inverse)};
    return length;
}

double sinDeg(float angle) { return std::sin(toRadians(angle)); }

double cosDeg(float angle) {
    return std::sin((static_cast<double>(angle) + 90.0) * PI * DEGREE_FACTOR);
}

Matrix identityMatrix() { return Matrix{}; }

void identityRotation(Matrix& m) {
    const Matrix identity;
    for (int i = 0; i < 9; ++i) m.rotation[i] = identity.rotation[i];
}

// d must be neither a nor b, because its elements are stored before the later ones are computed.
void multiplyRotations(Matrix& d, const Matrix& a, const Matrix& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d.rotation[i * 3 + j] =
                toFloat(static_cast<double>(rotationAt(a, i, 0)) * rotationAt(b, 0, j) +
                        static_cast<double>(rotationAt(a, i, 1)) * rotationAt(b, 1, j) +
                        static_cast<double>(rotationAt(a, i, 2)) * rotationAt(b, 2, j));
}

Matrix composeMatrices(const Matrix& a, const Matrix& b) {
    Matrix d;
    multiplyRotations(d, a, b);
    // If a turns 90 degrees about Z and moves by (1, 0, 0), and b moves by (2, 0, 0), the result
    // moves by about (1, 2, 0).
    d.translation = transformPoint(a, b.translation);
    return d;
}

// The transposed rotation undoes the rotation, and the translation is the old one turned by that
// transpose and negated. A rotation part that also scales would not be inverted.
Matrix invertRigid(const Matrix& s) {
    Matrix d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d.rotation[i * 3 + j] = rotationAt(s, j, i);
    const Vector& t = s.translation;
    float out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = toFloat(-(static_cast<double>(rotationAt(d, k, 0)) * t.x +
                           static_cast<double>(rotationAt(d, k, 1)) * t.y +
                           static_cast<double>(rotationAt(d, k, 2)) * t.z));
    d.translation = Vector{out[0], out[1], out[2]};
    return d;
}

Vector transformPoint(const Matrix& m, const Vector& p) {
    const double t[3] = {m.translation.x, m.translation.y, m.translation.z};
    float out[3];
    for (int k = 0; k < 3; ++k)
        out[k] = toFloat(static_cast<double>(rotationAt(m, k, 0)) * p.x +
                         static_cast<double>(rotationAt(m, k, 1)) * p.y +
                         static_cast<double>(rotationAt(m, k, 2)) * p.z + t[k]);
    return Vector{out[0], out[1], out[2]};
}

void rotateMatrixX(Matrix& m, float angle) {
    const float c = toFloat(cosDeg(angle)), s = toFloat(sinDeg(angle));
    // A positive angle turns Y towards Z.
    const float rot[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    preMultiply(m, rot);
}

void rotateMatrixY(Matrix& m, float angle) {
    const float c = toFloat(cosDeg(angle)), s = toFloat(sinDeg(angle));
    // A positive angle turns Z towards X, hence the minus sign in the lower left.
    const float rot[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
    preMultiply(m, rot);
}

void rotateMatrixZ(Matrix& m, float angle) {
    const float c = toFloat(cosDeg(angle)), s = toFloat(sinDeg(angle));
    // A positive angle turns X towards Y.
    const float rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    preMultiply(m, rot);
}

// Column 0, 1 or 2 is where the rotation takes the X, Y or Z axis; another number gives the zero
// vector.
Vector matrixColumn(const Matrix& m, int column) {
    if (column < 0 || column > 2) return Vector{};
    return Vector{rotationAt(m, 0, column), rotationAt(m, 1, column), rotationAt(m, 2, column)};
}

Angles matrixToAngles(const Matrix& m) {
    const double r01 = rotationAt(m, 0, 1), r00 = rotationAt(m, 0, 0);
    const double r10 = rotationAt(m, 1, 0), r11 = rotationAt(m, 1, 1);
    const double r20 = rotationAt(m, 2, 0), r21 = rotationAt(m, 2, 1), r22 = rotationAt(m, 2, 2);
    Angles a;
    // In the product Rz * Rx * Ry, r21 is sin(x), while r20, r22, r01 and r11 all carry the factor
    // cos(x). Within about 0.08 degrees of a right angle that factor is too small to give Y and Z
    // reliably, so the other branch is taken.
    if (1.0 - std::fabs(r21) >= ANGLE_EPSILON) {
        a.y = toFloat(toDegrees(std::atan2(-r20, r22)));
        // r01 is -sin(z) * cos(x) and r11 is cos(z) * cos(x), so either one divided by its part in
        // z leaves cos(x). It comes out non-negative, which keeps x between -90 and 90.
        const double phi = std::atan2(-r01, r11);
        a.z = toFloat(toDegrees(phi));
        // Near a right Z angle cos(phi) vanishes: take the sine route.
        const float c = (std::fabs(std::fabs(phi) - RIGHT_ANGLE) >= ANGLE_EPSILON)
                            ? toFloat(r11 / std::cos(phi))
                            : toFloat(-r01 / std::sin(phi));
        a.x = toFloat(-toDegrees(std::atan2(-r21, static_cast<double>(c))));
    } else {
        // X at a right angle: Y and Z turn about the same axis; fold Y into Z.
        a.y = 0;
        a.x = r21 > 0 ? 90.0f : -90.0f;
        // With x = 90, y = 30 and z = 20 this gives z = 50; with x = -90 it gives -10.
        a.z = toFloat(toDegrees(std::atan2(r10, r00)));
    }
    return a;
}
