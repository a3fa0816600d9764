// Vectors, rigid transforms, rotations in degrees and their decomposition.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/math.h"

namespace {

enum Axis { X, Y, Z };
struct Turn {
    Axis axis;
    float angle;
};

Matrix rotated(const std::vector<Turn>& turns) {
    Matrix m = identityMatrix();
    for (const Turn& t : turns) {
        if (t.axis == X) rotateMatrixX(m, t.angle);
        if (t.axis == Y) rotateMatrixY(m, t.angle);
        if (t.axis == Z) rotateMatrixZ(m, t.angle);
    }
    return m;
}

void expectNear(const Vector& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

} // namespace

TEST(Math, MatrixToAnglesRecoversTheRotations) {
    struct Case {
        const char* what;
        std::vector<Turn> turns;
        float x, y, z;
    };
    const Case cases[] = {
        {"identity", {}, 0, 0, 0},
        {"Y 20, X 10, Z 30", {{Y, 20}, {X, 10}, {Z, 30}}, 10, 20, 30},
        {"Y 100, X -40, Z -70", {{Y, 100}, {X, -40}, {Z, -70}}, -40, 100, -70},
        {"X 90", {{X, 90}}, 90, 0, 0},
        {"X -90", {{X, -90}}, -90, 0, 0},
        {"Y 20 folded into Z at X 90", {{Y, 20}, {X, 90}, {Z, 0}}, 90, 0, 20},
        {"Rz(30) Rx(90)", {{X, 90}, {Z, 30}}, 90, 0, 30},
        {"Rz(30) Rx(-90)", {{X, -90}, {Z, 30}}, -90, 0, 30},
        {"Z 90, sine route", {{Z, 90}}, 0, 0, 90},
        {"Z -90, sine route", {{Z, -90}}, 0, 0, -90},
        {"Y 20, X 30, Z 90: X not its supplement", {{Y, 20}, {X, 30}, {Z, 90}}, 30, 20, 90},
        // cosDeg(-90) is exactly 0, so R[1][1] is 0 and only the sine route
        // finds the X angle's cosine.
        {"Y 20, X 30, Z -90", {{Y, 20}, {X, 30}, {Z, -90}}, 30, 20, -90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Angles a = matrixToAngles(rotated(c.turns));
        EXPECT_NEAR(a.x, c.x, 1e-4);
        EXPECT_NEAR(a.y, c.y, 1e-4);
        EXPECT_NEAR(a.z, c.z, 1e-4);
    }
}

TEST(Math, RightAngleAboutXIsExactAndTakesTheRightAngleBranch) {
    for (const float angle : {90.0f, -90.0f}) {
        SCOPED_TRACE(angle);
        const Matrix m = rotated({{X, angle}});
        // sinDeg(+-90) is 1 - 1.1e-16, exactly +-1 once stored.
        EXPECT_EQ(m.rotation[7], angle > 0 ? 1.0f : -1.0f);
        const Angles a = matrixToAngles(m);
        EXPECT_EQ(a.x, angle);
        EXPECT_EQ(a.y, 0.0f);
    }
}

TEST(Math, ThePiOfTheSystemLeavesRightAnglesInexact) {
    // With the pi 3.14159262 the cosine of 90 degrees is pi - 3.14159262.
    EXPECT_NEAR(cosDeg(90), 3.359e-8, 1e-11);
    EXPECT_NEAR(sinDeg(180), 3.359e-8, 1e-11);
    EXPECT_LT(sinDeg(90), 1.0);
    EXPECT_EQ(static_cast<float>(sinDeg(90)), 1.0f);
    EXPECT_EQ(cosDeg(0), sinDeg(90));
    EXPECT_EQ(cosDeg(-90), 0.0);

    // A rotation built from a right angle keeps the tiny cosine.
    const Matrix m = rotated({{Z, 90}});
    EXPECT_NE(m.rotation[0], 0.0f);
    EXPECT_NEAR(m.rotation[0], 3.359e-8, 1e-11);
}

TEST(Math, ElementaryRotationsTurnTheNamedAxes) {
    const Vector xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};
    expectNear(transformPoint(rotated({{X, 90}}), yAxis), 0, 0, 1); // Y towards Z
    expectNear(transformPoint(rotated({{Y, 90}}), zAxis), 1, 0, 0); // Z towards X
    expectNear(transformPoint(rotated({{Z, 90}}), xAxis), 0, 1, 0); // X towards Y

    // Each new rotation is applied after the ones already held: X 90 takes
    // Y to Z, which Z 90 then leaves alone. The other order would give -X.
    expectNear(transformPoint(rotated({{X, 90}, {Z, 90}}), yAxis), 0, 0, 1);

    Matrix m = identityMatrix();
    m.translation = Vector{1, 2, 3};
    rotateMatrixY(m, 45);
    rotateMatrixX(m, 10);
    rotateMatrixZ(m, 5);
    EXPECT_EQ(m.translation.x, 1.0f);
    EXPECT_EQ(m.translation.y, 2.0f);
    EXPECT_EQ(m.translation.z, 3.0f);
}

TEST(Math, ComposeInvertAndTransform) {
    Matrix a = rotated({{Z, 90}});
    a.translation = Vector{1, 2, 3};
    Matrix b = identityMatrix();
    b.translation = Vector{10, 0, 0};

    // b first, then a: (10, 0, 0) turned about Z to (0, 10, 0), then moved.
    expectNear(transformPoint(composeMatrices(a, b), Vector{}), 1, 12, 3, 1e-4f);
    const Vector p{0.5f, -2, 7};
    const Vector viaBoth = transformPoint(a, transformPoint(b, p));
    const Vector composed = transformPoint(composeMatrices(a, b), p);
    expectNear(composed, viaBoth.x, viaBoth.y, viaBoth.z, 1e-4f);

    // The inverse takes a's image of a point back to the point.
    const Matrix inverse = invertRigid(a);
    expectNear(transformPoint(inverse, transformPoint(a, p)), p.x, p.y, p.z, 1e-4f);
    expectNear(inverse.translation, -2, 1, -3, 1e-4f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(inverse.rotation[r * 3 + c], a.rotation[c * 3 + r]);

    Matrix d;
    d.translation = Vector{4, 5, 6};
    multiplyRotations(d, a, invertRigid(a));
    expectNear(d.translation, 4, 5, 6); // the translation is not touched
    expectNear(matrixColumn(d, 0), 1, 0, 0);
    expectNear(matrixColumn(d, 1), 0, 1, 0);
    expectNear(matrixColumn(d, 2), 0, 0, 1);

    // identityRotation resets the rotation and keeps the translation.
    identityRotation(a);
    EXPECT_EQ(a.rotation[1], 0.0f);
    EXPECT_EQ(a.rotation[0], 1.0f);
    expectNear(a.translation, 1, 2, 3);
}

TEST(Math, MatrixColumnReadsDownTheRotation) {
    Matrix m;
    for (int i = 0; i < 9; ++i) m.rotation[i] = static_cast<float>(i);
    expectNear(matrixColumn(m, 0), 0, 3, 6);
    expectNear(matrixColumn(m, 2), 2, 5, 8);
}

TEST(Math, VectorOperations) {
    expectNear(subtractVectors(Vector{5, 1, -2}, Vector{2, 3, 4}), 3, -2, -6);
    const Vector v = setVector(3, 0, 4);
    EXPECT_DOUBLE_EQ(vectorLength(v), 5.0);
    Vector n = v;
    normalizeVector(n);
    expectNear(n, 0.6f, 0, 0.8f, 1e-7f);

    Vector cross{7, 7, 7};
    EXPECT_FLOAT_EQ(unitCross(cross, Vector{2, 0, 0}, Vector{0, 3, 0}), 6.0f);
    expectNear(cross, 0, 0, 1, 1e-7f);
    EXPECT_FLOAT_EQ(unitCross(cross, Vector{0, 0, 2}, Vector{2, 0, 0}), 4.0f);
    expectNear(cross, 0, 1, 0, 1e-7f); // a x b, not b x a

    // Parallel vectors, or a zero vector, give the zero Vector and 0.
    for (const Vector& b : {Vector{2, 4, 6}, Vector{-1, -2, -3}, Vector{0, 0, 0}}) {
        cross = Vector{7, 7, 7};
        EXPECT_EQ(unitCross(cross, Vector{1, 2, 3}, b), 0.0f);
        EXPECT_EQ(cross.x, 0.0f);
        EXPECT_EQ(cross.y, 0.0f);
        EXPECT_EQ(cross.z, 0.0f);
    }
}
