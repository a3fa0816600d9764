// Shapes, Reps and Polygons: creation, level-of-detail order, face normals
// and bounds.
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "scene/pool.h"
#include "scene/shape.h"
#include "testSupport.h"

namespace {

using ShapeTest = CleanState;

// Builds a Rep without vertex normals whose vertices are a copy of the list. A null result from
// createRep is passed on, as happens when storage runs out or the list is empty, so callers that
// go on to use the Rep check it first.
Rep* repOf(const std::vector<Vector>& vertices) {
    Rep* rep = createRep(static_cast<std::int32_t>(vertices.size()), false);
    if (rep) rep->vertices.assign(vertices.begin(), vertices.end());
    return rep;
}

// Returns the index of the new polygon in rep.polygonStore, or NO_POLYGON on failure. The polygon
// is not yet on the Rep's own list; a test that needs it there calls addPolygon.
std::int32_t polygonOf(Rep& rep, const std::vector<std::int32_t>& points) {
    return createPolygon(rep, std::span<const std::int32_t>(points));
}

} // namespace

TEST_F(ShapeTest, PolygonNormalComesFromTheHeaviestCorner) {
    struct Case {
        const char* what;
        std::vector<Vector> vertices;
        std::vector<std::int32_t> points;
        Vector normal;
    };
    // The expected unit normals are (-2, 1, 1) and (-2, -1, -3) divided by their lengths, the
    // roots of 6 and 14.
    const float r6 = static_cast<float>(1 / std::sqrt(6.0));
    const float r14 = static_cast<float>(1 / std::sqrt(14.0));
    // Corner k spans points k, k+1 and k+2, wrapping at the end, and its weight is the length of
    // the cross product of its two edges. In "largest corner", corner 2 runs through points 2, 3
    // and 0: (1, -2, 0) x (-2, 1, 1) = (-2, -1, -3), of length sqrt 14. When no corner has a
    // weight above zero, because there are fewer than three points or they are collinear or
    // repeated, the normal falls back to (1, 0, 0).
    const Case cases[] = {
        {"one point", {{3, 4, 5}}, {0}, {1, 0, 0}},
        {"two points", {{0, 0, 0}, {0, 5, 0}}, {0, 1}, {1, 0, 0}},
        // Stored out of order: the points, not the array, give A, B and C.
        {"triangle", {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}}, {1, 2, 0}, {0, 0, 1}},
        {"triangle turned round", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 1}, {0, 0, -1}},
        {"first three collinear",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 1}},
         {0, 1, 2, 3},
         {0, -1, 0}},
        // Corners of weight sqrt 8, 2, sqrt 14, sqrt 2: corner 2 wins.
        {"largest corner",
         {{0, 1, 2}, {1, 0, 1}, {1, 2, 1}, {2, 0, 1}},
         {0, 1, 2, 3},
         {-2 * r14, -1 * r14, -3 * r14}},
        // Corners 1 and 2 tie at sqrt 24 with different normals: corner 1 wins.
        {"tie", {{2, 1, 0}, {1, 0, 2}, {2, 2, 2}, {0, 0, 0}}, {0, 1, 2, 3}, {-2 * r6, r6, r6}},
        {"all collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 1, 2}, {1, 0, 0}},
        {"repeated vertex", {{1, 2, 3}}, {0, 0, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rep* rep = repOf(c.vertices);
        ASSERT_NE(rep, nullptr);
        const std::int32_t p = polygonOf(*rep, c.points);
        ASSERT_NE(p, NO_POLYGON);
        const Vector n = computePolygonNormal(*rep, p);
        // The normal is scaled to unit length in floating point, so it is compared within a
        // tolerance.
        EXPECT_NEAR(n.x, c.normal.x, 1e-6);
        EXPECT_NEAR(n.y, c.normal.y, 1e-6);
        EXPECT_NEAR(n.z, c.normal.z, 1e-6);
    }
}

TEST_F(ShapeTest, BoundsEncloseEveryRep) {
    Shape* single = createShape();
    ASSERT_NE(single, nullptr);
    // A single vertex gives a box with no extent: both corners and the centre are that vertex, and
    // the radius is zero.
    insertRepBySize(*single, repOf({{2, 3, 4}}), 0);
    computeShapeBounds(single);
    expectBounds(*single, {2, 3, 4}, {2, 3, 4}, {2, 3, 4}, 0);
    EXPECT_EQ(shapeRadius(*single), 0.0f);

    // The extremes lie in the second Rep and not at the first vertex.
    Shape* two = createShape();
    // The low corner comes from the second vertex of this Rep and the high corner from the first
    // vertex of the next one, so every vertex of both Reps has to be visited.
    insertRepBySize(*two, repOf({{0, 1, 5}, {-1, 0, 5}}), 200);
    insertRepBySize(*two, repOf({{3, 2, 5}, {0.5f, 0.5f, 5}}), 100);
    computeShapeBounds(two);
    // The centre is halfway between the corners, ((-1 + 3) / 2, (0 + 2) / 2, 5) = (1, 1, 5). The
    // half extents are 2, 1 and 0, which gives a radius of sqrt(4 + 1).
    expectBounds(*two, {-1, 0, 5}, {3, 2, 5}, {1, 1, 5}, std::sqrt(5.0f));
}

TEST_F(ShapeTest, BoundsOfAShapeWithoutRepsStayZero) {
    Shape* shape = createShape();
    computeShapeBounds(shape);
    // A null shape is accepted and must leave the other shape's bounds alone.
    computeShapeBounds(nullptr);
    expectBounds(*shape, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0);
    EXPECT_EQ(shapeRadius(*shape), 0.0f);
}

TEST_F(ShapeTest, RepsRunFromLargestToSmallestEqualSizesAfter) {
    struct Case {
        const char* what;
        std::vector<float> sizes;
        std::vector<int> order; // positions in sizes, head first
    };
    // A new Rep goes behind those at least as large as itself. For 100 400 100 50 the list grows
    // as 100, then 400 100, then 400 100 100 with the later 100 last, then 50 at the tail, so the
    // positions read 1, 0, 2, 3.
    const Case cases[] = {
        {"100 400 100 50", {100, 400, 100, 50}, {1, 0, 2, 3}},
        {"rising", {10, 20, 30}, {2, 1, 0}},
        {"falling", {30, 20, 10}, {0, 1, 2}},
        {"all equal", {5, 5, 5}, {0, 1, 2}},
        {"equal to the head", {50, 10, 50}, {0, 2, 1}},
        {"between", {100, 10, 50, 50}, {0, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shape* shape = createShape();
        std::vector<Rep*> reps;
        for (const float size : c.sizes) {
            reps.push_back(createRep(1, false));
            insertRepBySize(*shape, reps.back(), size);
            // The size is not known to createRep; insertRepBySize writes it into the Rep.
            EXPECT_EQ(reps.back()->size, size);
        }
        std::vector<Rep*> expected;
        for (const int i : c.order) expected.push_back(reps[static_cast<std::size_t>(i)]);
        std::vector<Rep*> actual;
        for (Rep* r = shape->reps; r; r = r->next) actual.push_back(r);
        // Pointers are compared, not sizes, so two Reps of equal size in the wrong order still
        // fail.
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ShapeTest, CreatedRecordsHaveTheirDefaults) {
    Shape* older = createShape();
    Shape* shape = createShape();
    ASSERT_NE(shape, nullptr);
    // Live shapes are listed oldest first.
    EXPECT_EQ(liveShapes(), (std::vector<const Shape*>{older, shape}));
    EXPECT_EQ(shape->reps, nullptr);
    EXPECT_EQ(shape->surfaceMap, nullptr);

    Rep* rep = createRep(3, true);
    ASSERT_NE(rep, nullptr);
    EXPECT_EQ(rep->vertexCount(), 3);
    EXPECT_EQ(rep->vertices.size(), 3u);
    EXPECT_EQ(rep->vertexNormals.size(), 3u);
    EXPECT_EQ(rep->size, 0.0f);
    EXPECT_EQ(rep->sorting, 1);
    EXPECT_EQ(rep->next, nullptr);
    EXPECT_EQ(rep->polygons, NO_POLYGON);
    Rep* plain = createRep(2, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->vertexNormals.empty());

    // A Rep needs at least one vertex; zero and negative counts give null.
    for (const std::int32_t count : {0, -1}) EXPECT_EQ(createRep(count, false), nullptr);

    const std::int32_t p = createPolygon(*rep, 4);
    ASSERT_NE(p, NO_POLYGON);
    // The reference points into polygonStore, which may move when it grows, so the fields are read
    // before the next createPolygon.
    const Polygon& polygon = rep->polygonStore[static_cast<std::size_t>(p)];
    EXPECT_EQ(polygon.pointCount, 4);
    EXPECT_EQ(polygonPoints(*rep, p).size(), 4u);
    EXPECT_EQ(polygon.colorIndex, 0);
    EXPECT_EQ(polygon.flags & 0x3, 0);
    EXPECT_EQ(polygonDetails(*rep, p), NO_POLYGON);
    EXPECT_EQ(polygon.next, NO_POLYGON);

    // Unlike a Rep without vertices, a polygon without points is valid; only a negative count is
    // refused.
    const std::int32_t empty = createPolygon(*rep, 0);
    ASSERT_NE(empty, NO_POLYGON);
    EXPECT_TRUE(polygonPoints(*rep, empty).empty());
    EXPECT_EQ(createPolygon(*rep, -1), NO_POLYGON);
}

TEST_F(ShapeTest, AddedPolygonsRunNewestFirst) {
    Rep* rep = createRep(3, false);
    const std::int32_t first = polygonOf(*rep, {0, 1, 2});
    const std::int32_t second = polygonOf(*rep, {2, 1});
    const std::int32_t third = polygonOf(*rep, {0});
    // Each call puts its polygon at the head and links it to the previous head, so the list ends
    // as third, second, first.
    for (const std::int32_t p : {first, second, third}) addPolygon(*rep, p);
    std::vector<std::int32_t> order;
    for (std::int32_t p = rep->polygons; p != NO_POLYGON;
         p = rep->polygonStore[static_cast<std::size_t>(p)].next)
        order.push_back(p);
    EXPECT_EQ(order, (std::vector<std::int32_t>{third, second, first}));
    // Each polygon keeps its own points.
    EXPECT_EQ(polygonPoints(*rep, second)[0], 2);
    EXPECT_EQ(polygonPoints(*rep, second)[1], 1);
    EXPECT_EQ(polygonPoints(*rep, first)[2], 2);
}

// The detail lists of a Rep: each polygon's newest first, whatever order
// their polygons are filed in, beside the vertex normals and without
// touching them.
TEST_F(ShapeTest, DetailListsRunNewestFirstUnderTheirPolygons) {
    using Filing = std::pair<std::int32_t, std::int32_t>; // (polygon, detail)
    // In the third case polygon 5 gets 6 and then 7, so its list reads 7, 6, while polygon 2 ends
    // as 4, 3 although its filings are interleaved with others.
    const std::vector<std::vector<Filing>> cases = {
        {{0, 1}},
        {{2, 3}, {2, 4}, {5, 6}, {5, 7}},           // as a reader files them
        {{5, 6}, {2, 3}, {5, 7}, {0, 1}, {2, 4}},   // older polygons after newer ones
        {{9, 10}, {7, 8}, {3, 4}, {9, 11}, {1, 2}}, // each head before the others
    };
    for (const bool normals : {false, true}) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            const std::vector<Filing>& filings = cases[c];
            SCOPED_TRACE(normals);
            SCOPED_TRACE(c);
            startAfresh();
            Rep* rep = createRep(2, normals);
            ASSERT_NE(rep, nullptr);
            // A recognisable normal, read back after the filings to show that they did not disturb
            // it.
            if (normals) rep->vertexNormals[1] = Vector{0, 0, 1};
            // Twelve polygons cover indices 0 to 11, the highest used in the filings, and their
            // points alternate between the Rep's two vertices.
            for (int k = 0; k < 12; ++k) ASSERT_NE(polygonOf(*rep, {k % 2}), NO_POLYGON);
            // No extras until a detail is filed: a Rep without normals pays
            // one null address for them.
            EXPECT_EQ(rep->vertexNormals.extras() != nullptr, normals);
            std::vector<std::vector<std::int32_t>> expected(12);
            for (const auto& [polygon, detail] : filings) {
                ASSERT_TRUE(addDetailPolygon(*rep, polygon, detail));
                // The model list inserts at the front, just as a newly filed detail becomes the
                // head.
                expected[static_cast<std::size_t>(polygon)].insert(
                    expected[static_cast<std::size_t>(polygon)].begin(), detail);
            }
            // All twelve are checked, so polygons with nothing filed under them must show empty
            // lists. Details are linked through the same next field as the Rep's own list, so a
            // polygon can be on only one of these lists at a time.
            for (std::int32_t p = 0; p < 12; ++p) {
                std::vector<std::int32_t> list;
                for (std::int32_t d = polygonDetails(*rep, p); d != NO_POLYGON;
                     d = polygonAt(*rep, d).next)
                    list.push_back(d);
                EXPECT_EQ(list, expected[static_cast<std::size_t>(p)]) << "polygon " << p;
            }
            ASSERT_EQ(rep->vertexNormals.size(), normals ? 2u : 0u);
            if (normals) {
                EXPECT_EQ(rep->vertexNormals[1].z, 1.0f);
            }
            // Normals that are given up leave the detail lists.
            rep->vertexNormals.clear();
            EXPECT_TRUE(rep->vertexNormals.empty());
            EXPECT_EQ(polygonDetails(*rep, filings[0].first),
                      expected[static_cast<std::size_t>(filings[0].first)][0]);
        }
    }
}

TEST_F(ShapeTest, FilingADetailFailsWhenStorageRunsOutWithNothingChanged) {
    Rep* rep = createRep(1, false);
    ASSERT_NE(rep, nullptr);
    for (int k = 0; k < 4; ++k) ASSERT_NE(polygonOf(*rep, {0}), NO_POLYGON);
    // The budget counts the storage growths still allowed: zero refuses every further one, and -1
    // lifts the limit.
    scene().budget.remaining = 0;
    // No extras yet: none are made.
    EXPECT_FALSE(addDetailPolygon(*rep, 0, 1));
    EXPECT_EQ(rep->vertexNormals.extras(), nullptr);
    EXPECT_EQ(polygonDetails(*rep, 0), NO_POLYGON);
    // With one head (its array full), another polygon's head needs room;
    // a detail for the polygon that has one does not.
    scene().budget.remaining = 2;
    // This uses up both growths, one for the extras and one for their array of heads.
    ASSERT_TRUE(addDetailPolygon(*rep, 0, 1));
    ASSERT_EQ(rep->vertexNormals.extras()->details.size(),
              rep->vertexNormals.extras()->details.capacity());
    EXPECT_FALSE(addDetailPolygon(*rep, 2, 3));
    // The refused filing leaves no trace, neither a head for polygon 2 nor a link in detail 3.
    EXPECT_EQ(polygonDetails(*rep, 2), NO_POLYGON);
    EXPECT_EQ(polygonAt(*rep, 3).next, NO_POLYGON);
    // Polygon 0 already has a head entry, so it is overwritten in place: detail 2 becomes the head
    // and links to detail 1.
    EXPECT_TRUE(addDetailPolygon(*rep, 0, 2));
    EXPECT_EQ(polygonDetails(*rep, 0), 2);
    EXPECT_EQ(polygonAt(*rep, 2).next, 1);
}

TEST_F(ShapeTest, CreationFailsWhenStorageRunsOut) {
    // Created while storage is still available, so that the polygon failure below can be tested on
    // an existing Rep.
    Rep* rep = createRep(1, false);
    scene().budget.remaining = 0;
    EXPECT_EQ(createShape(), nullptr);
    EXPECT_EQ(shapeCount(), 0);
    EXPECT_EQ(createRep(1, false), nullptr);
    EXPECT_EQ(createPolygon(*rep, 3), NO_POLYGON);
    // The failed createPolygon must not leave a half-made record in the store.
    EXPECT_TRUE(rep->polygonStore.empty());
    // The record itself but not its vertex array.
    scene().budget.remaining = 1;
    EXPECT_EQ(createRep(4, false), nullptr);
}

TEST_F(ShapeTest, PointsTakeTheFewestBytesThatHoldEveryIndex) {
    struct Case {
        std::vector<std::int32_t> later; // stored after {0, 255}
        int width;
    };
    // One byte holds indices up to 255 and two bytes up to 65535. Index 65536 needs four, and so
    // does a negative index. The boundary values on both sides are here.
    for (const Case& c : {Case{{1, 2, 3}, 1}, Case{{256}, 2}, Case{{65535, 0}, 2}, Case{{65536}, 4},
                          Case{{-1}, 4}, Case{{0x7FFFFFFF}, 4}}) {
        SCOPED_TRACE(c.width);
        startAfresh();
        Rep* rep = createEmptyRep();
        ASSERT_NE(rep, nullptr);
        const std::int32_t first = polygonOf(*rep, {0, 255});
        // Creating by count alone fills the points with zeros, which fit the current width.
        const std::int32_t zeros = createPolygon(*rep, 3);
        ASSERT_EQ(rep->pointStore.width, 1);
        const std::int32_t later = polygonOf(*rep, c.later);
        ASSERT_NE(later, NO_POLYGON);
        EXPECT_EQ(rep->pointStore.width, c.width);
        // Widening keeps what was stored before.
        const auto points = [&](std::int32_t p) {
            std::vector<std::int32_t> v;
            for (const std::int32_t i : polygonPoints(*rep, p)) v.push_back(i);
            return v;
        };
        EXPECT_EQ(points(first), (std::vector<std::int32_t>{0, 255}));
        EXPECT_EQ(points(zeros), (std::vector<std::int32_t>{0, 0, 0}));
        EXPECT_EQ(points(later), c.later);
    }
}

TEST_F(ShapeTest, PolygonsHoldAtMostTheLargestCountAReaderMakes) {
    Rep* rep = createRep(1, false);
    ASSERT_NE(rep, nullptr);
    // Every point is index 0, the only vertex this Rep has.
    const std::vector<std::int32_t> most(static_cast<std::size_t>(MAX_POLYGON_POINTS), 0);
    EXPECT_NE(polygonOf(*rep, most), NO_POLYGON);
    EXPECT_EQ(polygonOf(*rep, std::vector<std::int32_t>(most.size() + 1, 0)), NO_POLYGON);
    EXPECT_EQ(createPolygon(*rep, MAX_POLYGON_POINTS + 1), NO_POLYGON);
    // The two refused polygons added neither a record nor points.
    EXPECT_EQ(rep->polygonStore.size(), 1u);
    EXPECT_EQ(rep->pointStore.size(), most.size());
}

TEST_F(ShapeTest, ReservedPointsAreAsWideAsTheVerticesNeed) {
    // The width follows the largest index, one less than the vertex count: 256 vertices end at 255
    // and fit one byte, 257 end at 256 and need two, and 65537 end at 65536 and need four.
    for (const auto& [vertices, width] :
         {std::pair{1, 1}, std::pair{256, 1}, std::pair{257, 2}, std::pair{65537, 4}}) {
        SCOPED_TRACE(vertices);
        Rep* rep = createRep(vertices, false);
        ASSERT_NE(rep, nullptr);
        ASSERT_TRUE(reservePolygons(*rep, 10, 30));
        EXPECT_EQ(rep->pointStore.width, width);
        // Reserving may take more room than asked for, so only the lower limit is checked.
        EXPECT_GE(rep->polygonStore.capacity(), 10u);
        EXPECT_GE(rep->pointStore.capacity(), 30u);
    }
}

// Polygons stored into reserved room are the polygons stored as the Rep
// grows, at every width, and take nothing from the budget of growths.
TEST_F(ShapeTest, PolygonsInReservedRoomAreThoseOfAGrowingRep) {
    // The three counts lead to widths of one, two and four bytes.
    for (const std::int32_t vertices : {200, 60000, 2000000}) {
        SCOPED_TRACE(vertices);
        Rep* reserved = createRep(1, false);
        Rep* growing = createRep(1, false);
        ASSERT_NE(reserved, nullptr);
        ASSERT_NE(growing, nullptr);
        // The vertices must be in place before reservePolygons, which derives the point width from
        // their number.
        ASSERT_TRUE(tryResize(reserved->vertices, static_cast<std::size_t>(vertices)));
        // Room for 1000 polygons of at most five points each, the largest total the loop below can
        // produce.
        ASSERT_TRUE(reservePolygons(*reserved, 1000, 5000));
        // From here any growth would fail, so each successful store proves that it stayed within
        // the reserved room.
        scene().budget.remaining = 0;
        // A fixed seed for each vertex count makes every run draw the same points.
        std::mt19937 random(static_cast<unsigned>(vertices));
        std::vector<std::vector<std::int32_t>> made;
        for (int k = 0; k < 1000; ++k) {
            std::vector<std::int32_t> points(1 + random() % 5);
            for (std::int32_t& i : points)
                i = static_cast<std::int32_t>(random() % static_cast<unsigned>(vertices));
            // Polygons are numbered in order of creation, so the index returned must equal k.
            ASSERT_EQ(polygonOf(*reserved, points), k);
            made.push_back(points);
        }
        // The growing Rep reserved nothing and needs the limit lifted. It has one vertex but takes
        // the same large indices, since points are not checked against the vertex count.
        scene().budget.remaining = -1;
        for (const std::vector<std::int32_t>& points : made) (void)polygonOf(*growing, points);
        ASSERT_EQ(reserved->pointStore.width, growing->pointStore.width);
        // Equal bytes show that points stored before a widening were rewritten at the new width,
        // exactly as if it had been used from the start.
        EXPECT_EQ(reserved->pointStore.bytes, growing->pointStore.bytes);
        for (std::size_t k = 0; k < made.size(); ++k) {
            const Polygon& a = reserved->polygonStore[k];
            const Polygon& b = growing->polygonStore[k];
            EXPECT_EQ(a.firstPoint, b.firstPoint);
            EXPECT_EQ(a.pointCount, b.pointCount);
            std::vector<std::int32_t> points;
            for (const std::int32_t i : polygonPoints(*reserved, static_cast<std::int32_t>(k)))
                points.push_back(i);
            // Comparing with the drawn points catches an error that both Reps would share.
            EXPECT_EQ(points, made[k]);
        }
    }
}
