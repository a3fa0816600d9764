/*
 * These tests build small scenes in memory, run writeMaterial or writeRep on them and compare the
 * resulting text exactly, down to tabs and commas. The two functions meet through indices:
 * writeMaterial gives one element per surface map entry, and the lines and faces of writeRep name
 * those elements by number. Points are different, as they carry their colour in a Material of
 * their own, which is why writeRep takes a map too. Polygons are added at the head of their list,
 * so expected sets read in the reverse of the order in which a test adds them.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

#include "output/output.h"
#include "output/settings.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/world.h"
#include "testSupport.h"
#include "vrml/shapeWriter.h"
#include "vrml/values.h"

namespace {

// Adds nothing to CleanState; it only gives these tests a suite name of their own.
class ShapeWriter : public CleanState {};

// Adds a polygon at the head of the Rep's main list and returns its index.
std::int32_t addTo(Rep& rep, std::initializer_list<std::int32_t> points, std::int32_t colorIndex) {
    const std::vector<std::int32_t> list(points);
    const std::int32_t p = createPolygon(rep, std::span<const std::int32_t>(list));
    // The polygon is reached by its index, which stays good when polygonStore moves its items to
    // grow; a reference kept across createPolygon would not.
    rep.polygonStore[static_cast<std::size_t>(p)].colorIndex = colorIndex;
    addPolygon(rep, p);
    return p;
}

// The type is set afterwards because createSurface is given the hue alone. It takes any number, so
// a test can also pass 0, a type without shininess or transparency.
Surface* surface(std::uint8_t type, std::uint8_t hue) {
    Surface* s = createSurface(hue);
    s->type = type;
    return s;
}

// With the default palette: hue 0 is entry 7, hue 1 entry 23, hue 15 entry 247.
constexpr const char* HUE0 = "0.656250 0.656250 0.656250";
// Each of these colour strings is 26 characters long, and the diffuse lambda further down cuts out
// exactly that many, so a change of number format must be followed there.
constexpr const char* HUE1 = "0.359375 0.000000 0.000000";
constexpr const char* HUE15 = "0.359375 0.359375 0.359375";

// Builds the Coordinate3 node expected for the given points, in vertex order. The last point gets
// a comma as well.
std::string coordinates(std::initializer_list<const char*> points) {
    std::string s = "\tCoordinate3 { point [\n";
    for (const char* p : points) s += std::string("\t\t") + p + ",\n";
    return s + "\t\t]\n\t}\n";
}

} // namespace

TEST_F(ShapeWriter, MaterialHasOneElementPerMapEntryBySurfaceType) {
    // Entry 1 stays unset. It must still give an element in each list (black, 0.0, 0.0), or the
    // entries after it would move down by one and polygons would get the wrong material.
    SurfaceMap* map = createSurfaceMap(5);
    map->entries[0] = surface(SURFACE_GLASS, 1);
    map->entries[2] = surface(SURFACE_METAL, 15);
    map->entries[3] = surface(SURFACE_SHADED, 0);
    map->entries[4] = surface(0, 1);
    Segment* s = createSegment(nullptr);
    s->surfaceMap = map;
    WriterSettings settings;
    // Differs from the 0.5 that the other tests see by default, so the text shows that the setting
    // is really read.
    settings.outputAmbient = 0.25f;
    Output out;
    writeMaterial(out, *s, settings);
    // Shininess by entry is 0.5, 0, 0.5, 0, 0: glass and metal shine. Transparency is 0.5 for
    // entry 0 alone, the glass one.
    EXPECT_EQ(out.text, std::string("\tMaterial {\n"
                                    "\t\temissiveColor [ 0.2 0.2 0.2 ]\n"
                                    "\t\tambientColor [ 0.250000 0.250000 0.250000 ]\n"
                                    "\t\tdiffuseColor [\n"
                                    "\t\t\t") +
                            HUE1 + ",\n\t\t\t0.0 0.0 0.0,\n\t\t\t" + HUE15 + ",\n\t\t\t" + HUE0 +
                            ",\n\t\t\t" + HUE1 +
                            ",\n"
                            "\t\t\t]\n"
                            "\t\tshininess [\n"
                            "\t\t\t0.5,\n\t\t\t0.0,\n\t\t\t0.5,\n\t\t\t0.0,\n\t\t\t0.0,\n"
                            "\t\t\t]\n"
                            "\t\ttransparency [\n"
                            "\t\t\t0.5,\n\t\t\t0.0,\n\t\t\t0.0,\n\t\t\t0.0,\n\t\t\t0.0,\n"
                            "\t\t\t]\n"
                            "\t}\n");
}

TEST_F(ShapeWriter, MaterialComesFromTheSegmentsMapElseTheShapes) {
    SurfaceMap* own = createSurfaceMap(1);
    own->entries[0] = surface(SURFACE_SHADED, 1);
    SurfaceMap* shapes = createSurfaceMap(1);
    shapes->entries[0] = surface(SURFACE_SHADED, 15);
    Shape* shape = createShape();
    shape->surfaceMap = shapes;
    Segment* s = createSegment(shape);

    // Cuts the first diffuse colour out of the material. The text searched for is 18 characters
    // long (14 for the words and bracket, a newline, three tabs), so the colour starts at at + 18.
    // When it is not found the whole text is returned, so that a failure shows what was written.
    const auto diffuse = [&] {
        Output out;
        writeMaterial(out, *s, WriterSettings{});
        const std::size_t at = out.text.find("diffuseColor [\n\t\t\t");
        return at == std::string::npos ? out.text : out.text.substr(at + 18, 26);
    };
    // The segment has no map of its own yet, so the shape's gives hue 15. Once its own map is set,
    // that one wins with hue 1, though the shape still has its map.
    EXPECT_EQ(diffuse(), HUE15);
    s->surfaceMap = own;
    EXPECT_EQ(diffuse(), HUE1);
}

TEST_F(ShapeWriter, NoMaterialWithoutAUsableMap) {
    SurfaceMap empty; // entryCount 0
    Shape* shape = createShape();
    Segment* bare = createSegment(nullptr);
    Segment* unmapped = createSegment(shape);
    Segment* emptyOwn = createSegment(shape);
    emptyOwn->surfaceMap = &empty;
    // In turn: neither segment nor shape to take a map from, a shape without a map, and a map with
    // no entries. Each must write nothing, not an empty Material node.
    for (const Segment* s : {bare, unmapped, emptyOwn}) {
        Output out;
        writeMaterial(out, *s, WriterSettings{});
        EXPECT_EQ(out.text, "");
    }
}

TEST_F(ShapeWriter, CoordinatesAreScaledWithZMirrored) {
    Rep* rep = createRep(2, false);
    rep->vertices[0] = Vector{1000, -500, 250};
    rep->vertices[1] = Vector{0, 0, 0};
    Output out;
    // The default scale is 0.001: x 1000 becomes 1.000000, and z 250 becomes -0.250000 as its sign
    // is turned.
    writeRep(out, *rep, nullptr, WriterSettings{});
    // A Rep without polygons gives its Coordinate3 node alone; z 0 has no minus sign.
    EXPECT_EQ(out.text,
              coordinates({"1.000000 -0.500000 -0.250000", "0.000000 0.000000 0.000000"}));

    WriterSettings settings;
    settings.outputScale = 2.0f;
    rep->vertices[0] = Vector{1, 2, 3};
    Output scaled;
    writeRep(scaled, *rep, nullptr, settings);
    EXPECT_EQ(scaled.text,
              coordinates({"2.000000 4.000000 -6.000000", "0.000000 0.000000 0.000000"}));
}

TEST_F(ShapeWriter, TrianglesAloneGiveOnlyAFaceSet) {
    Rep* rep = createRep(3, false);
    rep->vertices[1] = Vector{1000, 0, 0};
    rep->vertices[2] = Vector{0, 1000, 0};
    // Both triangles are added at the head, so the second one, with colour index 3, is written
    // first. coordIndex and materialIndex must keep the same order, since they are matched by
    // position.
    addTo(*rep, {0, 1, 2}, 0);
    addTo(*rep, {2, 1, 0}, 3);
    Output out;
    writeRep(out, *rep, nullptr, WriterSettings{});
    EXPECT_EQ(out.text, coordinates({"0.000000 0.000000 0.000000", "1.000000 0.000000 0.000000",
                                     "0.000000 1.000000 0.000000"}) +
                            "\tIndexedFaceSet {\n"
                            "\t\tcoordIndex [\n"
                            "\t\t\t2, 1, 0, -1, \n"
                            "\t\t\t0, 1, 2, -1, \n"
                            "\t\t\t]\n"
                            "\t\tmaterialIndex [\n"
                            "\t\t\t3,\n"
                            "\t\t\t0,\n"
                            "\t\t]\n"
                            "\t}\n");
}

TEST_F(ShapeWriter, PointsLinesAndFacesEachGoToTheirSetInListOrder) {
    SurfaceMap* map = createSurfaceMap(3);
    map->entries[0] = surface(SURFACE_SHADED, 1);
    map->entries[2] = surface(SURFACE_SHADED, 15);
    Rep* rep = createRep(8, false);
    addTo(*rep, {4, 5, 6, 7}, 2);
    addTo(*rep, {3}, 0);
    addTo(*rep, {0, 1}, 1);
    addPolygon(*rep, createPolygon(*rep, 0)); // a polygon without points is in no set
    addTo(*rep, {2}, 1);                      // empty entry
    addTo(*rep, {1, 2}, 7);                   // outside the map: written as stored
    const std::int32_t face = addTo(*rep, {0, 1, 2}, 0);
    addTo(*rep, {5}, 9);  // outside the map
    addTo(*rep, {6}, -1); // outside the map
    // A detail polygon of each kind, filed under a main polygon: written nowhere.
    for (const std::int32_t n : {1, 2, 3}) {
        const std::vector<std::int32_t> sevens(static_cast<std::size_t>(n), 7);
        const std::int32_t d = createPolygon(*rep, std::span<const std::int32_t>(sevens));
        ASSERT_TRUE(addDetailPolygon(*rep, face, d));
    }

    // The text expected for one point: its own Material with the colour written out, then a
    // PointSet of that single vertex.
    const auto point = [](const std::string& color, int index) {
        return "\t\tMaterial {\n"
               "\t\t\temissiveColor [ 0.2 0.2 0.2 ]\n"
               "\t\t\tambientColor [ 0.500000 0.500000 0.500000 ]\n"
               "\t\t\tdiffuseColor [ " +
               color + " ]\n\t\t}\n\t\tPointSet { startIndex " + std::to_string(index) +
               " numPoints 1 }\n";
    };
    // The vertices are all left at zero, as this test is about indices. The string is a named
    // variable because coordinates receives pointers into it.
    const std::string zeros = "0.000000 0.000000 0.000000";
    Output out;
    writeRep(out, *rep, map, WriterSettings{});
    // Points were added as 3, 2, 5, 6 and come out as 6, 5, 2, 3. Colour indices -1 and 9 lie
    // outside the map and entry 1 is empty, so the first three are black; vertex 3 uses entry 0
    // and gets hue 1. Lines and faces keep their stored index, even the 7 that the map of three
    // lacks. The line set's materialIndex ends with -1, the face set's does not.
    EXPECT_EQ(out.text, coordinates({zeros.c_str(), zeros.c_str(), zeros.c_str(), zeros.c_str(),
                                     zeros.c_str(), zeros.c_str(), zeros.c_str(), zeros.c_str()}) +
                            "\tSeparator {\n"
                            "\t\tMaterialBinding { value OVERALL }\n" +
                            point("0.0 0.0 0.0", 6) + point("0.0 0.0 0.0", 5) +
                            point("0.0 0.0 0.0", 2) + point(HUE1, 3) +
                            "\t}\n"
                            "\tIndexedLineSet {\n"
                            "\t\tcoordIndex [\n"
                            "\t\t\t1, 2, -1,\n"
                            "\t\t\t0, 1, -1,\n"
                            "\t\t\t]\n"
                            "\t\tmaterialIndex [\n"
                            "\t\t\t7,\n"
                            "\t\t\t1,\n"
                            "\t\t\t-1\n"
                            "\t\t]\n"
                            "\t}\n"
                            "\tIndexedFaceSet {\n"
                            "\t\tcoordIndex [\n"
                            "\t\t\t0, 1, 2, -1, \n"
                            "\t\t\t4, 5, 6, 7, -1, \n"
                            "\t\t\t]\n"
                            "\t\tmaterialIndex [\n"
                            "\t\t\t0,\n"
                            "\t\t\t2,\n"
                            "\t\t]\n"
                            "\t}\n");
}

TEST_F(ShapeWriter, PointsWithoutAMapAreBlack) {
    Rep* rep = createRep(1, false);
    addTo(*rep, {0}, 0);
    Output out;
    writeRep(out, *rep, nullptr, WriterSettings{});
    EXPECT_EQ(out.text, coordinates({"0.000000 0.000000 0.000000"}) +
                            "\tSeparator {\n"
                            "\t\tMaterialBinding { value OVERALL }\n"
                            "\t\tMaterial {\n"
                            "\t\t\temissiveColor [ 0.2 0.2 0.2 ]\n"
                            "\t\t\tambientColor [ 0.500000 0.500000 0.500000 ]\n"
                            "\t\t\tdiffuseColor [ 0.0 0.0 0.0 ]\n"
                            "\t\t}\n"
                            "\t\tPointSet { startIndex 0 numPoints 1 }\n"
                            "\t}\n");
}

// The point list is formatted straight into its buffer; each line must be
// the text of writeMirroredPoint, the shared mirror and scale, for any
// float and scale.
TEST_F(ShapeWriter, PointListLinesAreTheMirroredPoints) {
    // The fixed seed, with braced lists evaluated from left to right, gives the same vertices on
    // each run, so a failure can be repeated.
    std::mt19937 random(20261222);
    const auto anyFloat = [&] {
        // Any 32-bit pattern can come up, including infinities, NaNs and denormals. The cast is
        // needed because bit_cast wants equal sizes and the generator's result type may be wider
        // than 32 bits.
        return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    };
    const auto near = [&] {
        // Ordinary coordinates from -15625 to 15625 in steps of 1/64: a remainder of 0 gives
        // -1000000 / 64 = -15625.
        return static_cast<float>(static_cast<int>(random() % 2000001) - 1000000) / 64;
    };
    constexpr float INF = std::numeric_limits<float>::infinity();
    // 5e-7 and 4.9999997e-7 lie close to half of the sixth decimal, where rounding is most easily
    // got wrong.
    const float special[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             1e-7f,
                             -1e-7f,
                             5e-7f,
                             4.9999997e-7f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(),
                             INF,
                             -INF,
                             std::numeric_limits<float>::quiet_NaN()};
    constexpr std::size_t COUNT = 30000;
    Rep* rep = createRep(static_cast<std::int32_t>(COUNT), false);
    ASSERT_NE(rep, nullptr);
    for (std::size_t i = 0; i < COUNT; ++i) {
        Vector& v = rep->vertices[i];
        // The first 225 vertices pair each of the 15 special values as x with each as y, while z
        // runs through the first seven. Vertex 16, for example, is -0, -0, 1. From then on odd
        // vertices take any bit pattern and even ones ordinary values.
        if (i < std::size(special) * std::size(special)) {
            v = {special[i % std::size(special)], special[i / std::size(special)], special[i % 7]};
        } else if (i % 2) {
            v = {anyFloat(), anyFloat(), anyFloat()};
        } else {
            v = {near(), near(), near()};
        }
    }
    // The scales reach both ends: 1e-30 takes ordinary coordinates far below the sixth decimal,
    // and 1e30 makes a 1 a number of 31 digits. With -3 the mirrored z gets its sign back, so z 1
    // becomes 3.
    for (const float scale : {0.001f, 1.0f, 2.5f, -3.0f, 1e-30f, 1e30f}) {
        SCOPED_TRACE(scale);
        WriterSettings settings;
        settings.outputScale = scale;
        Output list;
        writeRep(list, *rep, nullptr, settings);
        Output expected;
        expected.put("\tCoordinate3 { point [\n");
        for (const Vector& v : rep->vertices) {
            expected.put("\t\t");
            writeMirroredPoint(expected, v, scale);
            expected.put(",\n");
        }
        expected.put("\t\t]\n\t}\n");
        // Comparing text also works for NaN, which would never equal itself as a number. ASSERT
        // stops at the first scale that differs, as each text holds 30000 points.
        ASSERT_EQ(list.text, expected.text);
    }
}
