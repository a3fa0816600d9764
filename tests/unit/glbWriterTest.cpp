#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "glbCheck.h"
#include "gltf/glbWriter.h"
#include "gltf/json.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/settings.h"
#include "output/writeOutcome.h"
#include "scene/light.h"
#include "scene/math.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/world.h"
#include "testSupport.h"
#include "x3d/x3dWriter.h"

namespace {

class GlbWriter : public CleanState {};

// The JSON chunk of a GLB file, without its padding; the chunk's length,
// counted before the JSON was written, is the written length padded to a
// multiple of 4.
std::string jsonOf(const std::string& glb) {
    std::uint32_t length = 0;
    std::memcpy(&length, glb.data() + 12, 4);
    std::string json = glb.substr(20, length);
    while (!json.empty() && json.back() == ' ') json.pop_back();
    EXPECT_LT(length - json.size(), 4u) << "the JSON was counted longer than it was written";
    return json;
}

std::string glbOf(const World& world, const WriterSettings& settings = WriterSettings{}) {
    Output out;
    EXPECT_TRUE(writeGlbScene(out, world, settings));
    return out.text;
}

// The file of the world written on each of these numbers of threads is one.
void expectSameOnThreads(const World& world, WriterSettings settings, const std::string& one,
                         std::initializer_list<int> counts) {
    for (const int threads : counts) {
        SCOPED_TRACE(threads);
        settings.threads = threads;
        EXPECT_TRUE(glbOf(world, settings) == one);
    }
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct Rotated {
    double x, y, z;
};

// q applied to v.
Rotated turn(const Quaternion& q, double x, double y, double z) {
    // v + 2w (u x v) + 2 u x (u x v), u the vector part.
    const double cx = q.y * z - q.z * y, cy = q.z * x - q.x * z, cz = q.x * y - q.y * x;
    const double dx = q.y * cz - q.z * cy, dy = q.z * cx - q.x * cz, dz = q.x * cy - q.y * cx;
    return {x + 2 * (q.w * cx + dx), y + 2 * (q.w * cy + dy), z + 2 * (q.w * cz + dz)};
}

} // namespace

TEST(GlbJson, FloatsAreShortestAndFinite) {
    EXPECT_EQ(formatJsonFloat(0.1f), "0.1");
    EXPECT_EQ(formatJsonFloat(-2.5), "-2.5");
    EXPECT_EQ(formatJsonFloat(1e-7f), "1e-07");
    EXPECT_EQ(formatJsonFloat(-0.0), "0");
    EXPECT_EQ(formatJsonFloat(NAN), "0");
    EXPECT_EQ(formatJsonFloat(INFINITY), "3.4028235e+38");
    EXPECT_EQ(formatJsonFloat(-1e300), "-3.4028235e+38");
}

// A JsonOut keeps the texts of the floats it met last: whether a float is
// met again, new, or takes the place of another, its text is the one
// formatJsonFloat gives, and the counting pass counts it alike.
TEST(GlbJson, KnownFloatsKeepTheirText) {
    std::vector<double> values = {0.0, -0.0, NAN, INFINITY, -1e300, 1e-45, -1.1754944e-38};
    std::uint32_t x = 2463534242u;
    const auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
    for (int i = 0; i < 300000; ++i) {
        const std::uint32_t r = next();
        if (i % 3 == 0) {
            values.push_back(values[r % values.size()]); // met before, perhaps displaced
        } else {
            const auto f = std::bit_cast<float>(r);
            values.push_back(i % 3 == 1 ? f : static_cast<double>(r % 100000) / 10.0 - 5000.0);
        }
    }
    Output out;
    JsonOut j(out);
    JsonOut counted;
    std::string expected;
    for (const double v : values) {
        putJsonFloat(j, v);
        putJsonFloat(counted, v);
        j.put(',');
        counted.put(',');
        expected += formatJsonFloat(v) + ",";
    }
    j.flush();
    EXPECT_EQ(out.text, expected);
    EXPECT_EQ(counted.size(), expected.size());
}

// Objects and arrays place their own commas, nested or empty, and the
// counting pass sizes exactly what the writing pass writes.
TEST(GlbJson, ObjectsAndArraysPlaceTheirCommas) {
    const auto write = [](JsonOut& j) {
        ObjectOut root(j);
        { ArrayOut empty(root.key("empty")); }
        {
            ArrayOut list(root.key("list"));
            putJsonUint(list.item(), 1);
            {
                ObjectOut inner(list.item());
                putJsonBool(inner.key("on"), true);
                putJsonFloats(inner.key("v"), {0.5, -2});
            }
            ObjectOut last(list.item());
        }
        putJsonString(root.key("name"), "a");
    };
    Output out;
    JsonOut j(out);
    write(j);
    j.flush();
    EXPECT_EQ(out.text, R"({"empty":[],"list":[1,{"on":true,"v":[0.5,-2]},{}],"name":"a"})");
    JsonOut sizing;
    write(sizing);
    EXPECT_EQ(sizing.size(), out.text.size());
    EXPECT_EQ(j.size(), out.text.size());
}

// Text longer than the JsonOut's block, a piece at a time and in one
// string, comes out whole and in order, and is counted alike.
TEST(GlbJson, TextPastOneBlockKeepsItsOrder) {
    std::string name(200000, 'n');
    for (std::size_t i = 0; i < name.size(); i += 7) name[i] = 'm';
    const auto write = [&](JsonOut& j) {
        ArrayOut list(j);
        for (std::uint64_t i = 0; i < 30000; ++i) putJsonUint(list.item(), i);
        putJsonString(list.item(), name);
        putJsonFloat(list.item(), 0.25);
    };
    Output out;
    JsonOut j(out);
    write(j);
    j.flush();
    std::string expected = "[";
    for (int i = 0; i < 30000; ++i) expected += std::to_string(i) + ",";
    expected += "\"" + name + "\",0.25]";
    EXPECT_EQ(out.text, expected);
    JsonOut sizing;
    write(sizing);
    EXPECT_EQ(sizing.size(), expected.size());
}

// Integers as std::to_chars writes them, and counted at the length they
// are written: every digit count and its edges, and a spread of values.
TEST(GlbJson, IntegersAreWrittenAndCountedAsToChars) {
    std::vector<std::uint64_t> values;
    for (std::uint64_t p = 1, k = 0; k < 20; ++k, p *= 10)
        for (const std::uint64_t v : {p - 1, p, p + 1, 2 * p, 9 * p + (p - 1)}) values.push_back(v);
    for (const std::uint64_t v : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000},
                                  std::numeric_limits<std::uint64_t>::max()})
        values.push_back(v);
    for (std::uint64_t v = 0; v < 200000; ++v) values.push_back(v);
    for (std::uint64_t x = 88172645463325252u, i = 0; i < 200000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        values.push_back(x >> (i % 64));
    }
    Output out;
    JsonOut j(out);
    JsonOut counted;
    std::string expected;
    for (const std::uint64_t v : values) {
        const std::uint64_t before = counted.size();
        putJsonUint(counted, v);
        putJsonUint(j, v);
        j.put(' ');
        char buf[24];
        const std::string text(buf, std::to_chars(buf, std::end(buf), v).ptr);
        expected += text + " ";
        ASSERT_EQ(counted.size() - before, text.size()) << v;
        ASSERT_EQ(jsonUintLength(v), text.size()) << v;
    }
    j.flush();
    EXPECT_EQ(out.text, expected);
}

TEST(GlbJson, NamesBecomeValidUtf8FromLatin1) {
    const auto quoted = [](std::string_view text) {
        Output out;
        JsonOut j(out);
        putJsonString(j, text);
        j.flush();
        JsonOut sizing;
        putJsonString(sizing, text);
        EXPECT_EQ(sizing.size(), out.text.size());
        return out.text;
    };
    EXPECT_EQ(quoted("arm"), "\"arm\"");
    EXPECT_EQ(quoted("caf\xE9 \xFF"), "\"caf\xC3\xA9 \xC3\xBF\"");
    EXPECT_EQ(quoted("a\"b\\c\td\x01"), "\"a\\\"b\\\\c\\u0009d\\u0001\"");
    // Long names go a piece at a time: UTF-8 sequences across the pieces'
    // edges stay as they are, and Latin-1 bytes and escapes there are whole.
    std::string utf8, latin1, latin1Quoted = "\"";
    for (int i = 0; i < 200; ++i) {
        utf8 += i % 3 ? "\xC3\xA9" : "\xE2\x82\xAC";
        latin1 += i % 5 ? "\xE9" : "\"";
        latin1Quoted += i % 5 ? "\xC3\xA9" : "\\\"";
    }
    EXPECT_EQ(quoted(utf8), "\"" + utf8 + "\"");
    EXPECT_EQ(quoted(latin1), latin1Quoted + "\"");
}

// The node's quaternion turns a mirrored point where the VRML Rotation
// nodes turn it: onto the mirror image of the local rotation of the point.
TEST(GlbPlacement, SegmentTurnsAreTheLocalRotationInTheMirroredAxes) {
    const float angles[][3] = {{0, 90, 0}, {30, 0, 0}, {0, 0, -45}, {10, 20, 30}, {-170, 95, 44}};
    for (const auto& a : angles) {
        Matrix m;
        rotateMatrixY(m, a[1]);
        rotateMatrixX(m, a[0]);
        rotateMatrixZ(m, a[2]);
        const Quaternion q = segmentTurn(m);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-12);
        const Vector p{0.3f, -1.2f, 2.0f};
        const Vector r = transformPoint(m, p);
        const Rotated t = turn(q, p.x, p.y, -p.z);
        EXPECT_NEAR(t.x, r.x, 1e-5);
        EXPECT_NEAR(t.y, r.y, 1e-5);
        EXPECT_NEAR(t.z, -r.z, 1e-5);
    }
}

TEST(GlbPlacement, CamerasAndLightsTurnMinusZOntoTheirDirection) {
    Matrix m;
    rotateMatrixY(m, 90);
    rotateMatrixX(m, 30);
    // A camera looks along its third column, mirrored: the input's +z is
    // the output's -z, the way an unturned glTF camera looks.
    const Rotated view = turn(cameraTurn(m), 0, 0, -1);
    const Vector column = matrixColumn(m, 2);
    EXPECT_NEAR(view.x, column.x, 1e-6);
    EXPECT_NEAR(view.y, column.y, 1e-6);
    EXPECT_NEAR(view.z, -column.z, 1e-6);
    const Vector directions[] = {{1, 2, 3}, {0, 0, 1}, {0, 0, -5}, {0, -1, 0}};
    for (const Vector& d : directions) {
        const Rotated r = turn(turnFromMinusZ(d), 0, 0, -1);
        const double length = vectorLength(d);
        EXPECT_NEAR(r.x, d.x / length, 1e-9);
        EXPECT_NEAR(r.y, d.y / length, 1e-9);
        EXPECT_NEAR(r.z, d.z / length, 1e-9);
    }
}

// Every golden world's GLB passes the structural check.
TEST_F(GlbWriter, GoldenWorldsPassTheStructuralCheck) {
    for (const char* name : {"cube", "figure-robot", "figure-rules", "lights-cameras", "multi-lod",
                             "placement", "reader-breakers", "surface-maps"}) {
        SCOPED_TRACE(name);
        startAfresh();
        InFolder in(std::string(QUENDARL_SOURCE_DIR "/tests/golden/") + name);
        const RunResult c = convert({"--format", "glb", "world.wld"});
        ASSERT_EQ(c.status, 0);
        EXPECT_EQ(checkGlb(c.out), "");
    }
}

namespace {

// The binary chunk of a GLB file.
std::string binOf(const std::string& glb) {
    std::uint32_t jsonLength = 0;
    std::memcpy(&jsonLength, glb.data() + 12, 4);
    return glb.substr(20 + jsonLength + 8);
}

template <class T> std::vector<T> valuesAt(const std::string& bin, std::size_t at, std::size_t n) {
    std::vector<T> values(n);
    std::memcpy(values.data(), bin.data() + at, n * sizeof(T));
    return values;
}

} // namespace

// A quadrilateral of a shape of few faces becomes two triangles of its own
// four points, reversed (3 2 1 0) and fanned from the first, with the face's
// normal at each; a line indexes the Rep's shared positions in 16 bits; a
// point lists its position with no indices.
TEST_F(GlbWriter, PolygonsBecomeReversedFansByKind) {
    runStatements("polyobj 4 0x1A05 0 0 0 1000 0 0 1000 1000 0 0 1000 0");
    World& world = scene().world;
    Rep& rep = *world.rootSegments->shape->reps;
    const std::int32_t linePoints[] = {0, 2}, pointPoints[] = {3};
    addPolygon(rep, createPolygon(rep, std::span<const std::int32_t>(linePoints)));
    addPolygon(rep, createPolygon(rep, std::span<const std::int32_t>(pointPoints)));
    updateSegments(world.rootSegments);
    const std::string glb = glbOf(world, writerSettings(world, false));
    ASSERT_EQ(checkGlb(glb), "");
    const std::string json = jsonOf(glb);
    // The primitives in order of first use along the main list (the point
    // and the line were added last, so they head it): the point, the line,
    // then the face. Accessors: the shared positions, the point's, the
    // line's indices, the face's positions, normals and indices.
    const std::string primitives =
        "\"primitives\":[{\"attributes\":{\"POSITION\":1},\"material\":0,\"mode\":0},"
        "{\"attributes\":{\"POSITION\":0},\"indices\":2,\"material\":0,\"mode\":1},"
        "{\"attributes\":{\"POSITION\":3,\"NORMAL\":4},\"indices\":5,\"material\":0,"
        "\"mode\":4}]";
    EXPECT_NE(json.find(primitives), std::string::npos) << json;
    EXPECT_EQ(occurrences(json, "\"componentType\":5123"), 2u);
    EXPECT_EQ(json.find("\"componentType\":5125"), std::string::npos);
    const std::string bin = binOf(glb);
    // 4 shared positions, the point's, the face's 4; 4 normals; then the
    // line's two 16-bit indices and the face's six.
    ASSERT_EQ(bin.size(), 9 * 12 + 4 * 12 + 4 + 12);
    const std::vector<float> positions = valuesAt<float>(bin, 0, 27);
    const std::vector<float> expectedPositions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1,
                                                  0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(positions, expectedPositions);
    const std::vector<float> normals = valuesAt<float>(bin, 9 * 12, 12);
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(normals[3 * v], 0);
        EXPECT_EQ(normals[3 * v + 1], 0);
        EXPECT_EQ(normals[3 * v + 2], -1); // the points run counter-clockwise seen from -z
    }
    const std::vector<std::uint16_t> indices = valuesAt<std::uint16_t>(bin, 13 * 12, 8);
    const std::vector<std::uint16_t> expectedIndices = {0, 2, 0, 1, 2, 0, 2, 3};
    EXPECT_EQ(indices, expectedIndices);
}

// Which Reps get a normal per face, and which index size each primitive
// takes: the faces of a Rep without vertex normals are FLAT up to 10,000
// of them; a primitive's indices are 16-bit while they reach at most
// 65,534 (65,535 is the primitive-restart value), else 32-bit.
TEST_F(GlbWriter, FlatNormalsForFewFacesAndIndicesInTheFewestBytes) {
    struct Case {
        const char* what;
        int faces;
        bool vertexNormals;
        std::int32_t largest; // the largest vertex index a face uses
        bool normals, wide;
    };
    const Case cases[] = {
        {"one face", 1, false, 2, true, false},
        {"10,000 faces", 10000, false, 2, true, false},
        {"10,001 faces: shared, no NORMAL", 10001, false, 2, false, false},
        {"10,001 faces reaching vertex 65,534", 10001, false, 65534, false, false},
        {"10,001 faces reaching vertex 65,535", 10001, false, 65535, false, true},
        {"vertex normals, reaching 65,534", 1, true, 65534, true, false},
        {"vertex normals, reaching 65,535", 1, true, 65535, true, true},
        {"a flat face of vertex 65,535: its own three vertices", 1, false, 65535, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        Shape* shape = createShape();
        Rep* rep = createRep(c.largest + 1, false);
        ASSERT_NE(rep, nullptr);
        rep->vertices[1] = {100, 0, 0};
        rep->vertices.back() = {0, 100, 0};
        if (c.vertexNormals)
            rep->vertexNormals.make().assign(rep->vertices.size(), Vector{0, 0, 1});
        const std::int32_t points[] = {0, 1, c.largest};
        for (int f = 0; f < c.faces; ++f)
            addPolygon(*rep, createPolygon(*rep, std::span<const std::int32_t>(points)));
        insertRepBySize(*shape, rep, 0);
        updateSegments(createSegment(shape));
        const std::string glb = glbOf(scene().world);
        ASSERT_EQ(checkGlb(glb), "");
        const std::string json = jsonOf(glb);
        EXPECT_EQ(json.find("NORMAL") != std::string::npos, c.normals);
        EXPECT_EQ(json.find("\"componentType\":5125") != std::string::npos, c.wide);
        EXPECT_EQ(json.find("\"componentType\":5123") != std::string::npos, !c.wide);
    }
}

// A face and the face after it in the list that run through the same points
// the other way round are the two sides of one face: both are written
// one-sided, the second in a primitive of its own. Every other face stays
// two-sided.
// A Rep long enough for threads: its shared positions, its vertex normals
// and the indices of its primitives (faces of several sizes, lines, points
// without indices, a polygon left out) come in blocks; the file is the same
// on any number of threads.
TEST_F(GlbWriter, LongRepsGiveTheSameFileOnAnyNumberOfThreads) {
    const std::int32_t vertices = 250000;
    Shape* shape = createShape();
    Rep* rep = createRep(vertices, true);
    ASSERT_NE(rep, nullptr);
    ASSERT_EQ(rep->vertexNormals.size(), rep->vertices.size());
    for (std::int32_t i = 0; i < vertices; ++i) {
        const auto f = static_cast<float>(i);
        rep->vertices[static_cast<std::size_t>(i)] = {f, f * 0.5f, -f};
        rep->vertexNormals[static_cast<std::size_t>(i)] = {1, f, 2};
    }
    // Mostly triangles, some pentagons, lines and points, one left out.
    // The faces reach only 16-bit indices, and an odd count of them: their
    // primitive ends in a pad.
    std::uint64_t faceIndices = 0;
    for (std::int32_t p = 0; p < 230000 || faceIndices % 2 == 0; ++p) {
        const std::size_t kind = static_cast<std::size_t>(p % 9);
        const std::size_t n = kind < 5 ? 3 : kind == 5 ? 5 : kind == 6 ? 2 : 1;
        const std::int32_t a = (p * 7) % (n >= 3 ? 60000 : vertices - 5);
        const std::int32_t points[] = {a, a + 1, a + 3, a + 2, a + 5};
        std::vector<std::int32_t> used(points, points + n);
        if (p == 1000)
            used[0] = vertices; // no such vertex
        else if (n >= 3)
            faceIndices += 3 * (n - 2);
        addPolygon(*rep, createPolygon(*rep, std::span<const std::int32_t>(used)));
    }
    insertRepBySize(*shape, rep, 0);
    updateSegments(createSegment(shape));
    WriterSettings settings;
    const std::string one = glbOf(scene().world, settings);
    ASSERT_EQ(checkGlb(one), "");
    EXPECT_NE(jsonOf(one).find("NORMAL"), std::string::npos);
    EXPECT_NE(jsonOf(one).find("\"count\":" + std::to_string(faceIndices) + ","),
              std::string::npos);
    expectSameOnThreads(scene().world, settings, one, {2, 3, 8});
}

// A long Rep's polygons are collected in ranges of its list on threads and
// taken in order: the file is the same on any number of threads, with
// back-to-back pairs that straddle two ranges, polygons left out, a point
// (a primitive of vertices of its own), colours that share a material, and
// more colours in one range than a thread keeps apart. The same list held
// in another order of its Rep's store (the passes over its primitives then
// go down the list, not by place) gives the same file too.
TEST_F(GlbWriter, LongRepsCollectedInRangesGiveTheSameFileOnAnyNumberOfThreads) {
    constexpr std::int32_t VERTICES = 70000, POLYGONS = 210000;
    const std::int32_t pairsAt[] = {1000, 16383, 32767, 50001, 180223};
    struct Case {
        const char* what;
        std::int32_t colours, hues;
        std::size_t points; // primitives of mode 0
    };
    const Case cases[] = {
        {"six colours of four hues", 6, 4, 1},
        {"300 colours of 40 hues, more in one range than a thread keeps apart", 300, 40, 0},
    };
    // The polygon at place t of the list: its points and colour index.
    const auto polygonAtPlace = [&](const Case& c, std::int32_t t) {
        const std::int32_t a = (t * 7) % 60000;
        std::vector<std::int32_t> points{a, a + 1, a + 2};
        for (const std::int32_t pair : pairsAt)
            if (t == pair + 1)
                points = {(pair * 7) % 60000 + 2, (pair * 7) % 60000 + 1, (pair * 7) % 60000};
        if (t % 97 == 5) points = {0, 1, VERTICES}; // no such vertex: left out
        if (t % 13 == 7) points = {a, a + 3};
        if (c.points && t == 123456) points = {a};
        return std::make_pair(points, c.colours == 6 ? (t / 3) % 6 : t % 300);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string first;
        for (const bool reversedStore : {true, false}) {
            SCOPED_TRACE(reversedStore ? "the store from its end down" : "the store in list order");
            startAfresh();
            Shape* shape = createShape();
            SurfaceMap* map = createSurfaceMap(c.colours);
            ASSERT_NE(map, nullptr);
            for (std::int32_t i = 0; i < c.colours; ++i)
                ASSERT_TRUE(
                    setMapEntry(map, i, createSurface(static_cast<std::uint8_t>(i % c.hues))));
            shape->surfaceMap = map;
            Rep* rep = createRep(VERTICES, false);
            ASSERT_NE(rep, nullptr);
            for (std::int32_t v = 0; v < VERTICES; ++v)
                rep->vertices[static_cast<std::size_t>(v)] = {static_cast<float>(v % 300),
                                                              static_cast<float>(v / 300), 1};
            const auto make = [&](std::int32_t t) {
                const auto [points, colour] = polygonAtPlace(c, t);
                const std::int32_t p = createPolygon(*rep, std::span<const std::int32_t>(points));
                EXPECT_NE(p, NO_POLYGON);
                rep->polygonStore[static_cast<std::size_t>(p)].colorIndex = colour;
                return p;
            };
            if (reversedStore) {
                // Each added at the head: the list runs from the last made.
                for (std::int32_t t = POLYGONS; t-- > 0;) addPolygon(*rep, make(t));
            } else {
                for (std::int32_t t = 0; t < POLYGONS; ++t) {
                    const std::int32_t p = make(t);
                    rep->polygonStore[static_cast<std::size_t>(p)].next =
                        t + 1 < POLYGONS ? p + 1 : NO_POLYGON;
                }
                rep->polygons = 0;
            }
            insertRepBySize(*shape, rep, 0);
            updateSegments(createSegment(shape));
            WriterSettings settings;
            const std::string one = glbOf(scene().world, settings);
            ASSERT_EQ(checkGlb(one), "");
            const std::string json = jsonOf(one);
            EXPECT_EQ(occurrences(json, "\"mode\":0"), c.points);
            EXPECT_LT(occurrences(json, "\"doubleSided\":true"),
                      occurrences(json, "\"pbrMetallicRoughness\""))
                << "the pairs' faces are one-sided";
            if (first.empty()) first = one;
            EXPECT_TRUE(one == first);
            expectSameOnThreads(scene().world, settings, one, {2, 3, 8});
        }
    }
}

// A scene of many small shapes has its shapes gone through, its accessors
// and its binary chunk made in blocks on the threads: faces of their own
// points and boxes (FLAT), a shape of shared vertices with normals, points
// (LISTED), and among them a shape of more primitives than a thread's table
// of boxes holds, whose blocks the calling thread makes, a shape of more
// binary bytes than a block of many shapes takes (first, in the middle and
// last), written alone, and a shape of two levels of one primitive each
// and a polygon left out.
// Two hues of one colour share a material, and their polygons a primitive.
// The file is the same on any number of threads, with every level too.
TEST_F(GlbWriter, ManySmallShapesGiveTheSameFileOnAnyNumberOfThreads) {
    Palette palette = defaultPalette;
    for (int h = 0; h < 32; ++h) {
        palette.rgb[h] = {static_cast<std::uint8_t>(h), 3, 7};
        palette.hueRanges[h] = {static_cast<std::uint8_t>(h), 0};
    }
    palette.rgb[1] = palette.rgb[0];
    SurfaceMap* map = createSurfaceMap(32);
    ASSERT_NE(map, nullptr);
    for (int h = 0; h < 32; ++h)
        ASSERT_TRUE(setMapEntry(map, h, createSurface(static_cast<std::uint8_t>(h))));
    const auto shapeOf = [&](int polygons, bool normals, int points) {
        Shape* shape = createShape();
        shape->surfaceMap = map;
        Rep* rep = createRep(polygons + 2, normals);
        EXPECT_NE(rep, nullptr);
        for (int v = 0; v < polygons + 2; ++v) {
            const auto f = static_cast<float>(v);
            rep->vertices[static_cast<std::size_t>(v)] = {f, f * f, 0.25f - f};
            if (normals) rep->vertexNormals[static_cast<std::size_t>(v)] = {0, 1, f};
        }
        for (std::int32_t p = 0; p < polygons; ++p) {
            const std::int32_t face[] = {p, p + 1, p + 2};
            const auto used =
                std::span<const std::int32_t>(face).first(static_cast<std::size_t>(points));
            const std::int32_t polygon = createPolygon(*rep, used);
            rep->polygonStore[static_cast<std::size_t>(polygon)].colorIndex = p % 32;
            addPolygon(*rep, polygon);
        }
        insertRepBySize(*shape, rep, 0);
        return shape;
    };
    Shape* faces = shapeOf(6, false, 3);      // six primitives, 18 accessors
    Shape* shared = shapeOf(3, true, 3);      // shared positions and normals
    Shape* points = shapeOf(2, false, 1);     // two LISTED primitives
    Shape* colourful = shapeOf(40, false, 3); // 32 primitives
    Shape* large = shapeOf(12000, true, 3);   // some 360 KB of binary
    Shape* levels = createShape();
    levels->surfaceMap = map;
    for (const float size : {40.0f, 10.0f}) {
        Rep* rep = createRep(4, false);
        ASSERT_NE(rep, nullptr);
        rep->vertices = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
        const std::int32_t face[] = {0, 1, 2}, missing[] = {0, 1, 4}, other[] = {0, 3, 1};
        for (const std::span<const std::int32_t> polygon :
             {std::span<const std::int32_t>(face), std::span<const std::int32_t>(missing),
              std::span<const std::int32_t>(other)})
            addPolygon(*rep, createPolygon(*rep, polygon));
        insertRepBySize(*levels, rep, size);
    }
    for (int i = 0; i < 30000; ++i) {
        Shape* shape = i == 15000                           ? colourful
                       : i == 0 || i == 20000 || i == 29999 ? large
                       : i % 1000 == 500                    ? levels
                       : i % 3 == 0                         ? faces
                       : i % 3 == 1                         ? shared
                                                            : points;
        updateSegments(createSegment(shape));
    }
    WriterSettings settings;
    settings.palette = &palette;
    const std::string one = glbOf(scene().world, settings);
    ASSERT_EQ(checkGlb(one), "");
    const std::string json = jsonOf(one);
    EXPECT_GT(occurrences(json, "\"bufferView\""), 200000u);
    EXPECT_NE(json.find("\"material\":30,"), std::string::npos);
    EXPECT_EQ(json.find("\"material\":31,"), std::string::npos) << "hues 0 and 1 are one";
    expectSameOnThreads(scene().world, settings, one, {2, 8});
    settings.allLevels = true;
    const std::string all = glbOf(scene().world, settings);
    ASSERT_EQ(checkGlb(all), "");
    EXPECT_NE(jsonOf(all).find("MSFT_lod"), std::string::npos);
    expectSameOnThreads(scene().world, settings, all, {2, 8});
}

// Each polygon's primitive is kept in the fewest bits that tell the Rep's
// primitives apart, widened as more come: a Rep of 768 primitives (a face,
// a line and a point in each of 256 colours), met twice over in its list,
// with a polygon left out first, puts every polygon in its own primitive.
TEST_F(GlbWriter, EveryPolygonKeepsItsPrimitiveAsTheRepGetsMore) {
    Palette palette = defaultPalette;
    for (int h = 0; h < 256; ++h) {
        palette.rgb[h] = {static_cast<std::uint8_t>(h % 64), static_cast<std::uint8_t>(h / 64), 7};
        palette.hueRanges[h] = {static_cast<std::uint8_t>(h), 0};
    }
    Shape* shape = createShape();
    SurfaceMap* map = createSurfaceMap(256);
    ASSERT_NE(map, nullptr);
    for (int h = 0; h < 256; ++h)
        ASSERT_TRUE(setMapEntry(map, h, createSurface(static_cast<std::uint8_t>(h))));
    shape->surfaceMap = map;
    Rep* rep = createRep(100, false);
    ASSERT_NE(rep, nullptr);
    for (int v = 0; v < 100; ++v)
        rep->vertices[static_cast<std::size_t>(v)] = {static_cast<float>(v),
                                                      static_cast<float>(v % 7), 1};
    // Added at the head, so the list runs from the last added to the first.
    const auto add = [&](std::vector<std::int32_t> points, std::int32_t color) {
        const std::int32_t p = createPolygon(*rep, std::span<const std::int32_t>(points));
        ASSERT_NE(p, NO_POLYGON);
        rep->polygonStore[static_cast<std::size_t>(p)].colorIndex = color;
        addPolygon(*rep, p);
    };
    for (int round = 0; round < 2; ++round) {
        for (std::int32_t h = 0; h < 256; ++h) {
            const std::int32_t a = (h + round) % 90;
            add({a, a + 1, a + 2}, h);
            add({a, a + 3}, h);
            add({a + 4}, h);
        }
    }
    add({0, 1, 100}, 5); // no vertex 100: heads the list, left out
    insertRepBySize(*shape, rep, 0);
    updateSegments(createSegment(shape));
    WriterSettings settings;
    settings.palette = &palette;
    const std::string glb = glbOf(scene().world, settings);
    ASSERT_EQ(checkGlb(glb), "");
    const std::string json = jsonOf(glb);
    EXPECT_EQ(occurrences(json, "\"mode\":"), 768u);
    // Two faces each: six vertices of their own, six normals, six indices;
    // two lines: four indices; two points: two vertices.
    EXPECT_EQ(occurrences(json, "\"count\":6,\"type\":\"VEC3\""), 512u);
    EXPECT_EQ(occurrences(json, "\"count\":6,\"type\":\"SCALAR\""), 256u);
    EXPECT_EQ(occurrences(json, "\"count\":4,\"type\":\"SCALAR\""), 256u);
    EXPECT_EQ(occurrences(json, "\"count\":2,\"type\":\"VEC3\""), 256u);
}

TEST_F(GlbWriter, BackToBackFacesAreOneSidedInPrimitivesOfTheirOwn) {
    constexpr const char* square = " 0 0 0 1000 0 0 1000 1000 0 0 1000 0";
    struct Case {
        const char* statement;
        std::vector<std::vector<std::int32_t>> added; // each to the head of the list
        std::size_t primitives, twoSided, oneSided;
    };
    const Case cases[] = {
        {"polyobj2 4 0x1A05 0x1C05", {}, 2, 0, 2},
        {"polyobj2 4 0x1A05 0x1A05", {}, 2, 0, 1},
        {"polyobj 4 0x1A05", {}, 1, 1, 0},
        {"polyobj 4 0x1A05", {{2, 1, 0, 3}}, 2, 0, 1},            // the reverse, from another point
        {"polyobj 4 0x1A05", {{1, 2, 3, 0}}, 1, 1, 0},            // the same way round
        {"polyobj 4 0x1A05", {{3, 1, 2, 0}}, 1, 1, 0},            // another ring of the same points
        {"polyobj 4 0x1A05", {{3, 2, 1, 0}, {0, 1, 2}}, 3, 1, 1}, // a triangle heads the list
        {"polyobj 4 0x1A05", {{0, 1, 2}, {3, 2, 1, 0}}, 1, 1, 0}, // the reverse not next
        {"polyobj 4 0x1A05", {{3, 2, 1, 9}}, 1, 1, 0},            // not written: 9 is no vertex
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement + std::string(" + ") + std::to_string(c.added.size()));
        startAfresh();
        runStatements(c.statement + std::string(square));
        World& world = scene().world;
        Rep& rep = *world.rootSegments->shape->reps;
        for (const std::vector<std::int32_t>& points : c.added)
            addPolygon(rep, createPolygon(rep, std::span<const std::int32_t>(points)));
        updateSegments(world.rootSegments);
        const std::string glb = glbOf(world, writerSettings(world, false));
        ASSERT_EQ(checkGlb(glb), "");
        const std::string json = jsonOf(glb);
        const std::size_t materials = occurrences(json, "\"pbrMetallicRoughness\"");
        const std::size_t twoSided = occurrences(json, "\"doubleSided\":true");
        EXPECT_EQ(occurrences(json, "\"mode\":4"), c.primitives);
        EXPECT_EQ(twoSided, c.twoSided);
        EXPECT_EQ(materials - twoSided, c.oneSided);
        // No material reflects the lights' colour: VRML's specularColor is 0.
        EXPECT_EQ(occurrences(json, "{\"KHR_materials_specular\":{\"specularFactor\":0}}"),
                  materials);
    }
}

TEST_F(GlbWriter, AMillionNestedSegmentsWriteWithoutRecursion) {
    constexpr int depth = 1000000;
    Segment* const innermost = nestedChain(depth);
    innermost->shape = createShape();
    const std::string json = jsonOf(glbOf(scene().world));
    // Node i has the one child i + 1; the innermost has none.
    EXPECT_NE(json.find("{\"children\":[1]},{\"children\":[2]}"), std::string::npos);
    EXPECT_NE(json.find("{\"children\":[999999]},{}"), std::string::npos);
}

// Lights that are off are left out, the camera named 1 comes first, and
// its near and far distances are hither and yon in output units.
TEST_F(GlbWriter, LightsAndCamerasAsTheVrmlOutputWritesThem) {
    runStatements("light 0 0 1 1 100 bright\n"
                  "light 0 0 1 1 100 dark\n"
                  "camera top 0 0 0 90 0 0\n"
                  "camera 1 0 0 0 0 0 0 4 50 2000\n"); // zoom 4, hither 50, yon 2000
    World& world = scene().world;
    for (Light* l = world.lights; l; l = l->next)
        if (l->name == "dark") l->lightFlags = 0;
    updateSegments(world.rootSegments);
    const std::string json = jsonOf(glbOf(world, writerSettings(world, false)));
    EXPECT_NE(json.find("\"name\":\"bright\""), std::string::npos);
    EXPECT_EQ(json.find("\"name\":\"dark\""), std::string::npos);
    // The headlight and "bright": two directional lights in the extension.
    const std::size_t lights = json.find("\"lights\":[");
    ASSERT_NE(lights, std::string::npos);
    const std::string list = json.substr(lights, json.find(']', lights) - lights);
    int directional = 0;
    for (std::size_t at = list.find("{\"type\":"); at != std::string::npos;
         at = list.find("{\"type\":", at + 1)) {
        constexpr std::string_view DIRECTIONAL = "{\"type\":\"directional\"";
        EXPECT_EQ(list.compare(at, DIRECTIONAL.size(), DIRECTIONAL), 0);
        ++directional;
    }
    EXPECT_EQ(directional, 2);
    const std::size_t one = json.find("\"name\":\"camera_1\""),
                      top = json.find("\"name\":\"camera_top\"");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(top, std::string::npos);
    EXPECT_LT(one, top);
    const std::size_t cameras = json.find("\"cameras\":[");
    ASSERT_NE(cameras, std::string::npos);
    const std::string firstCamera = "\"cameras\":[{\"type\":\"perspective\",\"perspective\":"
                                    "{\"yfov\":0.785398,\"znear\":0.05,\"zfar\":2}},";
    EXPECT_EQ(json.compare(cameras, firstCamera.size(), firstCamera), 0)
        << json.substr(cameras, 120);
}

// By default a shape of several levels is written as its finest alone,
// the node's own mesh, so that no reader shows a level twice or away from
// its place. With every level asked for (--lod all) the finest is a child
// node and the others hang in its MSFT_lod, with a screen coverage per
// level from the VRML ranges, 0 for the last.
TEST_F(GlbWriter, LevelsOfDetailFinestAloneOrAllWithScreenCoverages) {
    Shape* shape = createShape();
    for (const float size : {40.0f, 10.0f}) {
        Rep* rep = createRep(3, false);
        rep->vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
        const std::int32_t points[] = {0, 1, 2};
        addPolygon(*rep, createPolygon(*rep, std::span<const std::int32_t>(points)));
        insertRepBySize(*shape, rep, size);
    }
    shape->boundsMin = {-100, 0, 0}; // a radius of 100, lodBase 0.1: the ranges 0.4 and 1.6
    shape->boundsMax = {100, 0, 0};
    Segment* s = createSegment(shape);
    updateSegments(s);

    const std::string finest = glbOf(scene().world);
    ASSERT_EQ(checkGlb(finest), "");
    const std::string finestJson = jsonOf(finest);
    EXPECT_EQ(finestJson.find("MSFT"), std::string::npos);
    EXPECT_EQ(occurrences(finestJson, "\"primitives\""), 1u);
    EXPECT_NE(finestJson.find("\"nodes\":[{\"mesh\":0},{\"name\":\"headlight\""), std::string::npos)
        << finestJson;

    WriterSettings all;
    all.allLevels = true;
    const std::string glb = glbOf(scene().world, all);
    ASSERT_EQ(checkGlb(glb), "");
    const std::string json = jsonOf(glb);
    // 0.1 / (0.4 tan(0.785398 / 2)) = 0.60355
    const std::size_t coverage = json.find("\"MSFT_screencoverage\":[0.6035");
    ASSERT_NE(coverage, std::string::npos) << json;
    EXPECT_NE(json.find(",0]}", coverage), std::string::npos);
    EXPECT_NE(json.find("\"extensions\":{\"MSFT_lod\":{\"ids\":[2]}},\"mesh\":0}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"extensionsUsed\":[\"KHR_lights_punctual\",\"KHR_materials_specular\","
                        "\"MSFT_lod\"]"),
              std::string::npos);
}

namespace {

// The numbers that follow each occurrence of key in the JSON text.
std::vector<double> numbersAfter(const std::string& json, const std::string& key) {
    std::vector<double> values;
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        std::size_t next = at + key.size();
        if (json[next] == '[') ++next;
        values.push_back(std::strtod(json.c_str() + next, nullptr));
    }
    return values;
}

} // namespace

// A face that no light reaches is drawn by view3dscene in the emissiveColor
// 0.2 plus 0.2 times the ambientColor: that sum B, made linear, is the glTF
// emissive part. A light of the VRML intensity i gets the glTF intensity
// pi P(i K) / K and a diffuse colour d the base colour P(d K) / P(K),
// P(x) = lin(B + x) - lin(B), K = cos 45 degrees = 0.7071068, so that every
// colour lit by a light of 1 at 45 degrees comes out B + d K in both.
// lin(0.3) = 0.0732390, lin(0.4) = 0.1328683, lin(1.0071068) = 1.0162434,
// lin(1.1071068) = 1.2612018, lin(0.6535534) = 0.3846700,
// lin(0.7535534) = 0.5280742; VRML's default material (d = 0.8, B = 0.04):
// lin(0.04 + 0.8 K) = 0.3252231, lin(0.04) = 0.0030960.
TEST_F(GlbWriter, LightsAndEmissivePartsMatchTheVrmlShading) {
    struct Case {
        const char* ambient;
        double emissive;  // lin(B)
        double headlight; // i = 1
        double halfLight; // i = 0.5
        double base;      // of the default material
    };
    const Case cases[] = {
        // B = 0.3: pi (1.0162434 - 0.0732390) / 0.7071068 = 4.189658;
        // pi (0.3846700 - 0.0732390) / 0.7071068 = 1.383652; the default
        // material (0.3252231 - 0.0030960) / (1.0162434 - 0.0732390) = 0.341597.
        {"ambient 64", 0.0732390, 4.189658, 1.383652, 0.341597},
        // B = 0.4: pi (1.2612018 - 0.1328683) / 0.7071068 = 5.013054;
        // pi (0.5280742 - 0.1328683) / 0.7071068 = 1.755854;
        // (0.3252231 - 0.0030960) / (1.2612018 - 0.1328683) = 0.285489.
        {"ambient 128", 0.1328683, 5.013054, 1.755854, 0.285489},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ambient);
        startAfresh();
        runStatements(std::string(c.ambient) + "\nlight 0 0 1 1 64 half\n"
                                               "polyobj 3 0x1A05 0 0 0 1000 0 0 0 1000 0\n");
        World& world = scene().world;
        // A shape with no map: VRML's default Material, ambientColor 0.2
        // and no emissiveColor, drawn 0.2 * 0.2 = 0.04 unlit: 0.04 / 12.92.
        Shape* shape = createShape();
        Rep* rep = createRep(3, false);
        rep->vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
        const std::int32_t points[] = {0, 1, 2};
        addPolygon(*rep, createPolygon(*rep, std::span<const std::int32_t>(points)));
        insertRepBySize(*shape, rep, 0);
        (void)createSegment(shape);
        updateSegments(world.rootSegments);
        const std::string json = jsonOf(glbOf(world, writerSettings(world, false)));
        const std::vector<double> intensities = numbersAfter(json, "\"intensity\":");
        ASSERT_EQ(intensities.size(), 2u) << json;
        EXPECT_NEAR(intensities[0], c.headlight, 1e-5);
        EXPECT_NEAR(intensities[1], c.halfLight, 1e-5);
        std::vector<double> emissive = numbersAfter(json, "\"emissiveFactor\":");
        ASSERT_EQ(emissive.size(), 2u) << json;
        std::sort(emissive.begin(), emissive.end());
        EXPECT_NEAR(emissive[0], 0.04 / 12.92, 1e-7);
        EXPECT_NEAR(emissive[1], c.emissive, 1e-6);
        // The first channel of each base colour: the default material's is
        // its grey 0.8 made c.base.
        const std::vector<double> bases = numbersAfter(json, "\"baseColorFactor\":");
        ASSERT_EQ(bases.size(), 2u);
        EXPECT_TRUE(std::fabs(bases[0] - c.base) < 1e-5 || std::fabs(bases[1] - c.base) < 1e-5)
            << bases[0] << " " << bases[1];
    }
}

namespace {

// Every "name" of the JSON in file order: the lights of the extension, the
// nodes, the meshes, the materials.
std::vector<std::string> namesIn(const std::string& json) {
    std::vector<std::string> names;
    constexpr std::string_view KEY = "\"name\":\"";
    for (std::size_t at = json.find(KEY); at != std::string::npos; at = json.find(KEY, at)) {
        at += KEY.size();
        const std::size_t end = json.find('"', at);
        names.push_back(json.substr(at, end - at));
    }
    return names;
}

// A triangle of the colour code written as given.
std::string trianglePlg(std::string_view name, std::string_view color) {
    return std::string(name) + " 3 1\n0 0 0\n100 0 0\n0 100 0\n" + std::string(color) +
           " 3 0 1 2\n";
}

} // namespace

// Meshes are named after their parts, materials after what made them, and
// node names are unique in the file in the order the nodes are written:
// cameras camera_NAME, lights light_NAME, a name still taken _2, _3; a
// name of valid UTF-8 kept as it is, any other read as Latin-1.
TEST_F(GlbWriter, NamesOfMeshesMaterialsAndNodes) {
    struct Case {
        const char* what;
        const char* world;
        std::vector<std::string> names; // in file order
    };
    const Case cases[] = {
        {"each object of a PLG file, the finest ##MULTI part, a figure's part; colour codes "
         "in any form as 0xXXXX",
         "object two.plg\nobject multi.plg\nfigure robot=bot.fig\n",
         {"robot.arm", "headlight", "near_100", "second", "first", "robot.arm", "0x2B10",
          "0x1A05"}},
        {"surfacedef names, the default entry of a surfacemap, an empty entry",
         "surfacedef red 0x1180\nsurfacemap m 2\nsurface 0 red\n"
         "object indexed.plg 1 1 1 0 0 0 0 0 0 ignored m\n",
         {"headlight", "indexed", "empty_entry", "surfacemap_default", "red"}},
        {"a camera named as a segment, two cameras named 1, a segment named as a camera "
         "node, a light, a segment named headlight",
         "object b=tri.plg\nobject b=tri.plg\nobject camera_1=tri.plg\n"
         "object headlight=tri.plg\nlight 0 0 1 1 64 sun\n"
         "camera b 0 0 -5000\ncamera 1 0 0 -4000\ncamera 1 0 0 -3000\n",
         {"sun", "headlight", "camera_1", "b", "b_2", "headlight_2", "light_sun", "camera_1_2",
          "camera_1_3", "camera_b", "tri", "tri", "tri", "tri", "0x1A05"}},
        {"a UTF-8 name kept, a Latin-1 one read as Latin-1",
         "object t\xC3\xBCr=tri.plg\nobject t\xFCr=tri.plg\n",
         {"t\xC3\xBCr", "t\xC3\xBCr_2", "headlight", "tri", "tri", "0x1A05"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("world.wld", c.world);
        dir.write("tri.plg", trianglePlg("tri", "0x1a05"));
        dir.write("two.plg", trianglePlg("first", "6661") + trianglePlg("second", "0x2B10"));
        dir.write("multi.plg", "##MULTI\n" + trianglePlg("near_100", "0x2B10") +
                                   trianglePlg("far_10", "0x2B10"));
        dir.write("arm.plg", trianglePlg("thing", "0x1A05"));
        dir.write("bot.fig", "{ plgfile = arm.plg; name = arm; }\n");
        dir.write("indexed.plg", "indexed 3 3\n0 0 0\n100 0 0\n0 100 0\n"
                                 "0x8000 3 0 1 2\n0x8001 3 0 2 1\n0x8005 2 0 1\n");
        const InFolder here(dir.root());
        startAfresh();
        const RunResult run = convert({"--format", "glb", "world.wld"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(checkGlb(run.out), "");
        EXPECT_EQ(namesIn(jsonOf(run.out)), c.names);
    }
}

// Many nodes, written in runs: named (a Latin-1 name among them, read as
// Latin-1), placed and turned Segments across the runs' borders, children
// numbered after every root, and with every level, a shape of two whose
// finest level's node follows all the Segments' nodes. Names, placements
// and children are where the nodes are, and the file is one on any number
// of threads.
TEST_F(GlbWriter, ManyNamedPlacedAndNestedNodesGiveTheSameFileOnAnyNumberOfThreads) {
    const auto shapeOf = [](std::initializer_list<float> sizes) {
        Shape* shape = createShape();
        for (const float size : sizes) {
            Rep* rep = createRep(3, false);
            EXPECT_NE(rep, nullptr);
            rep->vertices = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}};
            const std::int32_t face[] = {0, 1, 2};
            addPolygon(*rep, createPolygon(*rep, face));
            insertRepBySize(*shape, rep, size);
        }
        return shape;
    };
    Shape* one = shapeOf({1.0f});
    Shape* levels = shapeOf({40.0f, 10.0f});
    constexpr int ROOTS = 12000;
    std::vector<std::string> rootNames(ROOTS); // as written; empty for none
    std::vector<bool> parent(ROOTS);
    std::size_t placed = 0, turned = 0;
    for (int i = 0; i < ROOTS; ++i) {
        Segment* s = createSegment(i == 4097 ? levels : one);
        if (i % 7 == 0) {
            const std::string n = std::to_string(i);
            setSegmentName(s, i % 2 ? "t\xFCr" + n : "n" + n);
            rootNames[static_cast<std::size_t>(i)] = i % 2 ? "t\xC3\xBCr" + n : "n" + n;
        }
        if (i % 5 == 0) {
            setSegmentPosition(s, static_cast<float>(i), static_cast<float>(-i), 0.5f);
            ++placed;
        }
        if (i % 3 == 0) {
            rotateSegment(s, static_cast<float>(10 + i % 50), i / 3 % 3);
            ++turned;
        }
        if (i % 2500 == 2047) {
            parent[static_cast<std::size_t>(i)] = true;
            for (int c = 0; c < 3; ++c) {
                Segment* child = createSegment(one);
                setSegmentName(child, "c" + std::to_string(i) + "_" + std::to_string(c));
                (void)attachSegment(child, s);
            }
        }
        updateSegments(s);
    }
    // The roots go first in the order they were made last, as do the
    // children attached to a Segment; the children are numbered after the
    // roots, parent by parent.
    std::vector<std::string> names, childNames, parents;
    std::uint64_t nextChild = ROOTS;
    for (std::size_t i = ROOTS; i-- > 0;) {
        if (!rootNames[i].empty()) names.push_back(rootNames[i]);
        if (!parent[i]) continue;
        std::string list;
        for (int c = 3; c-- > 0;) {
            childNames.push_back("c" + std::to_string(i) + "_" + std::to_string(c));
            list += (c < 2 ? "," : "") + std::to_string(nextChild++);
        }
        parents.push_back("\"children\":[" + list + "]");
    }
    names.insert(names.end(), childNames.begin(), childNames.end());
    names.push_back("headlight");
    for (const bool allLevels : {false, true}) {
        SCOPED_TRACE(allLevels);
        WriterSettings settings;
        settings.allLevels = allLevels;
        const std::string file = glbOf(scene().world, settings);
        ASSERT_EQ(checkGlb(file), "");
        const std::string json = jsonOf(file);
        std::vector<std::string> found = namesIn(json);
        found.resize(std::min(found.size(), names.size()));
        EXPECT_EQ(found, names);
        EXPECT_EQ(occurrences(json, "\"translation\":["), placed);
        EXPECT_EQ(occurrences(json, "\"rotation\":["), turned);
        for (const std::string& list : parents) EXPECT_EQ(occurrences(json, list), 1u) << list;
        // The finest level's node is the first after the Segments' nodes.
        const std::string finest = "\"children\":[" + std::to_string(nextChild) + "]";
        EXPECT_EQ(occurrences(json, finest), allLevels ? 1u : 0u);
        expectSameOnThreads(scene().world, settings, file, {2, 8});
    }
}

// Storage that runs out while the writers plan: under every budget of the
// test hook, from none until the file is whole, the GLB is either not
// written (not even its node list fits) or written with whole shapes left
// out, counted, and it passes the structural check; the VRML97 and X3D
// writers write nothing without their few tables and the whole scene once
// they have them.
// A shape of two named levels, written with both, whose storage runs out
// after its first level was collected leaves nothing of it behind: no
// mesh, and no count of its names and boxes in the JSON's length (jsonOf
// checks the length). Its second level has a primitive more (a line), so
// that it needs storage that the first did not.
TEST_F(GlbWriter, AShapeLeftOutAfterItsFirstLevelLeavesNoCountBehind) {
    Shape* shape = createShape();
    for (const float size : {40.0f, 10.0f}) {
        Rep* rep = createRep(3, false);
        rep->name.assign("level");
        rep->vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
        const std::int32_t points[] = {0, 1, 2};
        addPolygon(*rep, createPolygon(*rep, std::span<const std::int32_t>(points)));
        if (size < 20)
            addPolygon(*rep, createPolygon(*rep, std::span<const std::int32_t>(points, 2)));
        insertRepBySize(*shape, rep, size);
    }
    shape->boundsMin = {-100, 0, 0}; // a radius of 100
    shape->boundsMax = {100, 0, 0};
    updateSegments(createSegment(shape));
    WriterSettings all;
    all.allLevels = true;
    const std::string whole = glbOf(scene().world, all);
    bool leftOut = false, complete = false;
    for (long budget = 0; budget < 200 && !complete; ++budget) {
        SCOPED_TRACE(budget);
        scene().budget.remaining = budget;
        Output out;
        const WriteOutcome outcome = writeGlbScene(out, scene().world, all);
        scene().budget.remaining = -1;
        if (outcome.status == WriteOutcome::OUT_OF_MEMORY) continue;
        ASSERT_EQ(outcome.status, WriteOutcome::WRITTEN);
        EXPECT_EQ(checkGlb(out.text), "");
        const std::string json = jsonOf(out.text);
        leftOut = leftOut || outcome.shapesLeftOut > 0;
        if (outcome.shapesLeftOut > 0) {
            EXPECT_EQ(occurrences(json, "\"level\""), 0u) << json;
        }
        complete = outcome.shapesLeftOut == 0;
        if (complete) {
            EXPECT_TRUE(out.text == whole);
        }
    }
    EXPECT_TRUE(leftOut);
    EXPECT_TRUE(complete);
}

TEST_F(GlbWriter, StorageThatRunsOutLeavesWholeShapesOut) {
    runStatements("polyobj 3 0x1A05 0 0 0 1000 0 0 0 1000 0\n"
                  "polyobj 3 0x2B10 0 0 0 1000 0 0 0 0 1000\n"
                  "polyobj 4 0x3C20 0 0 0 1000 0 0 1000 1000 0 0 1000 0\n"
                  "camera 1 0 0 -4000\n");
    World& world = scene().world;
    updateSegments(world.rootSegments);
    const WriterSettings settings = writerSettings(world, false);
    Output whole;
    ASSERT_TRUE(writeGlbScene(whole, world, settings));
    bool complete = false, anyLeftOut = false, anyRefused = false;
    for (long budget = 0; budget < 200 && !complete; ++budget) {
        SCOPED_TRACE(budget);
        scene().budget.remaining = budget;
        Output out;
        const WriteOutcome outcome = writeGlbScene(out, world, settings);
        scene().budget.remaining = -1;
        if (outcome.status == WriteOutcome::OUT_OF_MEMORY) {
            EXPECT_EQ(out.text, "");
            anyRefused = true;
            continue;
        }
        ASSERT_EQ(outcome.status, WriteOutcome::WRITTEN);
        EXPECT_EQ(checkGlb(out.text), "");
        const std::string json = jsonOf(out.text);
        // Three segment nodes always; a mesh for each shape not left out.
        EXPECT_EQ(occurrences(json, "\"mesh\":"), 3 - outcome.shapesLeftOut) << json;
        anyLeftOut = anyLeftOut || outcome.shapesLeftOut > 0;
        complete = outcome.shapesLeftOut == 0;
        if (complete) {
            EXPECT_TRUE(out.text == whole.text);
        }
    }
    EXPECT_TRUE(complete);
    EXPECT_TRUE(anyRefused);
    EXPECT_TRUE(anyLeftOut);

    for (const X3dEncoding encoding : {X3dEncoding::VRML97, X3dEncoding::XML}) {
        Output full;
        ASSERT_TRUE(writeX3dScene(full, world, settings, "world.wld", encoding));
        scene().budget.remaining = 0;
        Output none;
        EXPECT_EQ(writeX3dScene(none, world, settings, "world.wld", encoding).status,
                  WriteOutcome::OUT_OF_MEMORY);
        EXPECT_EQ(none.text, "");
        scene().budget.remaining = 1;
        Output some;
        EXPECT_TRUE(writeX3dScene(some, world, settings, "world.wld", encoding));
        scene().budget.remaining = -1;
        EXPECT_TRUE(some.text == full.text);
    }
}
