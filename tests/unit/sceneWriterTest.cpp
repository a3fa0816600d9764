/*
 * Builds small Segment trees in memory, runs them through the VRML writer and compares the text
 * with literal strings, down to tabs and blank lines. The fixture's tests make their records with
 * the scene functions, where a new Segment goes to the head of the root list, so the order of
 * creation decides the order of the text. They write through two helpers, one for a whole sibling
 * list and one for the inside of a single Segment. The last test links local objects by hand and
 * writes a complete file. With default settings 1000 units become 1.0 and z changes sign, which
 * the expected numbers rely on.
 */
#include <functional>
#include <string>

#include "output/output.h"
#include "output/settings.h"
#include "scene/light.h"
#include "scene/sceneState.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/world.h"
#include "testSupport.h"
#include "vrml/sceneWriter.h"

namespace {

class SceneWriter : public CleanState {};

// A Shape of one Rep of one vertex at the origin and no polygons.
Shape* pointShape() {
    Shape* shape = createShape();
    // The one vertex is left as createRep made it; ORIGIN_REP depends on that.
    insertRepBySize(*shape, createRep(1, false), 0);
    return shape;
}

// What the Rep of pointShape() is written as. The indentation does not grow with the nesting, so
// the same text fits at any depth.
constexpr const char* ORIGIN_REP = "\tCoordinate3 { point [\n"
                                   "\t\t0.000000 0.000000 0.000000,\n"
                                   "\t\t]\n"
                                   "\t}\n";

// Takes s out of the root list, so that it is written without the older roots.
Segment* alone(Segment* s) {
    // The removal also clears nextSibling, which the writer would otherwise follow into the older
    // roots.
    removeRootSegment(s);
    return s;
}

// Writes first, the siblings after it and all their subtrees, so a root that is not the last in
// its list brings the older roots with it.
std::string written(const Segment* first) {
    Output out;
    writeSegments(out, first, WriterSettings{});
    return out.text;
}

// Gives what stands between the braces of a Separator. The transform cases need this, because
// their Segments have neither Shape nor children and writeSegments would leave them out.
std::string body(const Segment& s) {
    Output out;
    writeSegmentBody(out, s, WriterSettings{});
    return out.text;
}

} // namespace

TEST_F(SceneWriter, TransformsOfTheLocalMatrix) {
    struct Case {
        const char* label;
        std::function<void(Segment*)> place;
        std::string expected;
    };
    // Mirroring z keeps the sign of a turn about Z and flips turns about X and Y: 30 about Z stays
    // 0.523599 radians, while 90 about Y becomes -1.570796 and -45 about X becomes 0.785398. An
    // identity part gets no node, and -0.0 counts as zero.
    const Case cases[] = {
        {"identity", [](Segment*) {}, ""},
        {"negative zeros", [](Segment* s) { setSegmentPosition(s, -0.0f, 0, -0.0f); }, ""},
        {"z only", [](Segment* s) { setSegmentPosition(s, 0, 0, 5); },
         "\tTranslation { translation 0.000000 0.000000 -0.005000 }\n"},
        {"x and y", [](Segment* s) { setSegmentPosition(s, 1000, -2000, 0); },
         "\tTranslation { translation 1.000000 -2.000000 0.000000 }\n"},
        {"30 about Z", [](Segment* s) { rotateSegment(s, 30, 2); },
         "\tRotation { rotation 0 0 1 0.523599 }\n"},
        {"90 about Y", [](Segment* s) { rotateSegment(s, 90, 1); },
         "\tRotation { rotation 0 1 0 -1.570796 }\n"},
        {"-45 about X", [](Segment* s) { rotateSegment(s, -45, 0); },
         "\tRotation { rotation 1 0 0 0.785398 }\n"},
        {"Y 20, X 10, Z 30 and a translation",
         [](Segment* s) {
             // The arguments are the X, Y and Z angles, whatever the order in the name. In VRML
             // the node nearest the geometry acts first, so the lines Z, X, Y mean that Y turns
             // first, then X, then Z, and the translation comes last.
             rotateSegmentYXZ(s, 10, 20, 30);
             setSegmentPosition(s, 100, 200, 300);
         },
         "\tTranslation { translation 0.100000 0.200000 -0.300000 }\n"
         "\tRotation { rotation 0 0 1 0.523599 }\n"
         "\tRotation { rotation 1 0 0 -0.174533 }\n"
         "\tRotation { rotation 0 1 0 -0.349066 }\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new Segment for each case, so that no transform carries over. The earlier ones stay in
        // the root list, but body() does not look at siblings.
        Segment* s = createSegment(nullptr);
        c.place(s);
        EXPECT_EQ(body(*s), c.expected);
    }
}

TEST_F(SceneWriter, OneRepShapeUnderItsMaterial) {
    SurfaceMap* map = createSurfaceMap(1);
    map->entries[0] = createSurface(1);
    Shape* shape = pointShape();
    // The Segment has no map of its own, so the Material must come from the Shape's map. With one
    // entry in it, each bracketed list has one line.
    shape->surfaceMap = map;
    Segment* s = createSegment(shape);
    EXPECT_EQ(written(s), std::string("Separator {\n"
                                      "\tMaterial {\n"
                                      "\t\temissiveColor [ 0.2 0.2 0.2 ]\n"
                                      "\t\tambientColor [ 0.500000 0.500000 0.500000 ]\n"
                                      "\t\tdiffuseColor [\n"
                                      "\t\t\t0.359375 0.000000 0.000000,\n"
                                      "\t\t\t]\n"
                                      "\t\tshininess [\n"
                                      "\t\t\t0.0,\n"
                                      "\t\t\t]\n"
                                      "\t\ttransparency [\n"
                                      "\t\t\t0.0,\n"
                                      "\t\t\t]\n"
                                      "\t}\n") +
                              ORIGIN_REP + "}\n\n");
}

TEST_F(SceneWriter, PointColoursUseTheSameMapAsTheMaterial) {
    SurfaceMap* shapes = createSurfaceMap(1);
    shapes->entries[0] = createSurface(15);
    SurfaceMap* own = createSurfaceMap(1);
    own->entries[0] = createSurface(1);
    Shape* shape = pointShape();
    shape->surfaceMap = shapes;
    Rep& rep = *shape->reps;
    addPolygon(rep, createPolygon(rep, 1)); // its one point is vertex 0
    Segment* s = createSegment(shape);
    // Both maps are set and differ, so the text shows which one wins: the Segment's own, for the
    // Material and for the point alike.
    s->surfaceMap = own;
    const std::string text = written(s);
    // Three tabs and a colour on the same line as the bracket occur only in the point's own
    // material; the Material of the Shape opens its list with a line end.
    EXPECT_NE(text.find("\t\t\tdiffuseColor [ 0.359375 0.000000 0.000000 ]\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("0.359375 0.359375 0.359375"), std::string::npos) << text;
}

TEST_F(SceneWriter, SegmentsWithoutShapeOrChildrenAreSkipped) {
    // A name alone does not make a Segment worth writing.
    Segment* named = createSegment(nullptr);
    setSegmentName(named, "lonely");
    EXPECT_EQ(written(named), "");

    // A Shape without Reps still makes a Separator: its transforms only.
    Segment* hollow = createSegment(createShape());
    setSegmentPosition(hollow, 0, 1000, 0);
    // The list goes on from hollow to the older root named, which is visited too and must add
    // nothing.
    EXPECT_EQ(written(hollow), "Separator {\n"
                               "\tTranslation { translation 0.000000 1.000000 0.000000 }\n"
                               "}\n\n");
}

TEST_F(SceneWriter, ChildrenNestInsideTheirParentNewestFirst) {
    Segment* parent = createSegment(nullptr);
    setSegmentName(parent, "body");
    Segment* a = createSegment(pointShape());
    Segment* b = createSegment(nullptr);
    Segment* c = createSegment(nullptr); // no Shape, no children: skipped
    Segment* grandchild = createSegment(pointShape());
    // Each attach puts the child at the head, so the list ends up as c, b, a and b is written
    // before a.
    for (Segment* child : {a, b, c}) (void)attachSegment(child, parent);
    (void)attachSegment(grandchild, b);
    // Were c written after all, its name would show up as a DEF in the text.
    setSegmentName(c, "ghost");
    // Positions are set after attaching, because attaching works out the local Matrix anew from
    // the world poses and would lose them.
    setSegmentPosition(a, 1000, 0, 0);
    setSegmentPosition(b, 0, 0, 2000);
    (void)createSegment(pointShape()); // the newer root comes first
    // After this the grandchild's world z is 2000, yet its Separator is expected without a
    // Translation: the writer uses local Matrices and lets the nesting add them up.
    updateSegments(scene().world.rootSegments);

    EXPECT_EQ(written(scene().world.rootSegments),
              std::string("Separator {\n") + ORIGIN_REP +
                  "}\n\n"
                  "DEF body Separator {\n"
                  "Separator {\n"
                  "\tTranslation { translation 0.000000 0.000000 -2.000000 }\n"
                  "Separator {\n" +
                  ORIGIN_REP +
                  "}\n\n"
                  "}\n\n"
                  "Separator {\n"
                  "\tTranslation { translation 1.000000 0.000000 0.000000 }\n" +
                  ORIGIN_REP +
                  "}\n\n"
                  "}\n\n");
    // Started on a child list, the walk stays inside it.
    EXPECT_EQ(written(b->firstChild), std::string("Separator {\n") + ORIGIN_REP + "}\n\n");
}

TEST_F(SceneWriter, DefNamesAreVrmlNames) {
    struct Case {
        const char* name;
        std::string expected;
    };
    // "No Name" in any case counts as unnamed and gets no DEF. A dot or a space becomes an
    // underscore, and a leading digit gets one put before it.
    for (const Case& c :
         {Case{"wheel", "DEF wheel Separator {\n"}, Case{"No Name", "Separator {\n"},
          Case{"nO NAME", "Separator {\n"}, Case{"robot.arm", "DEF robot_arm Separator {\n"},
          Case{"left wheel", "DEF left_wheel Separator {\n"}, Case{"2", "DEF _2 Separator {\n"}}) {
        SCOPED_TRACE(c.name);
        // The empty Shape keeps the Segment from being skipped while adding no text, so only the
        // opening line and the closing brace remain.
        Segment* s = alone(createSegment(createShape()));
        setSegmentName(s, c.name);
        EXPECT_EQ(written(s), c.expected + "}\n\n");
    }
}

TEST_F(SceneWriter, LevelsOfDetailGetOneRangePerRep) {
    struct Case {
        float radius, sizes[2];
        const char* ranges;
    };
    // In these rows, all of radius 1000, a range is 160 / size: 160 / 400 is 0.4 and 160 / 100 is
    // 1.6.
    for (const Case& c : {
             Case{1000, {400, 100}, "0.400000, 1.600000, "},
             // lodBase is rounded to a float: 1000 x 0.001f is 1.0 exactly.
             Case{1000, {1, 2}, "160.000000, 80.000000, "},
             // A size of 0 divides to an infinite range: the largest float.
             Case{1000, {100, 0}, "1.600000, 340282346638528859811704183484516925440.000000, "},
         }) {
        SCOPED_TRACE(c.ranges);
        Shape* shape = createShape();
        Rep* first = createRep(1, false);
        Rep* second = createRep(1, false);
        first->size = c.sizes[0];
        second->size = c.sizes[1];
        // Only the first Rep's vertex is moved, so that the two levels can be told apart in the
        // text.
        first->vertices[0] = Vector{1000, 0, 0};
        // Linked by hand, so the levels keep the order of the table whether the sizes fall (400,
        // 100) or rise (1, 2).
        shape->reps = first;
        first->next = second;
        shape->boundsMin = {-c.radius, 0, 0}; // a radius of c.radius
        shape->boundsMax = {c.radius, 0, 0};
        Segment* s = alone(createSegment(shape));
        // Each level has its own Separator, closed without the blank line that follows a
        // Segment's.
        EXPECT_EQ(written(s), std::string("Separator {\n"
                                          "\tLOD {\n"
                                          "\t\trange [ ") +
                                  c.ranges +
                                  "]\n"
                                  "Separator {\n"
                                  "\tCoordinate3 { point [\n"
                                  "\t\t1.000000 0.000000 0.000000,\n"
                                  "\t\t]\n"
                                  "\t}\n"
                                  "}\n"
                                  "Separator {\n" +
                                  ORIGIN_REP +
                                  "}\n"
                                  "\t\t}\n"
                                  "}\n\n");
    }
}

// A writer that called itself once per level would need a million stack frames here.
TEST_F(SceneWriter, AMillionNestedSegmentsDoNotExhaustTheStack) {
    constexpr int depth = 1000000;
    Segment* const innermost = nestedChain(depth);
    // Without a Shape the innermost Segment, having no children either, would be skipped and the
    // count would be one short.
    innermost->shape = createShape(); // a Shape without Reps
    const Segment* root = innermost;
    while (root->parent) root = root->parent;
    Output out;
    writeSegments(out, root, WriterSettings{});
    const std::string open = "Separator {\n", close = "}\n\n";
    // Twelve bytes to open and three to close make 15,000,000 in all. This must be an ASSERT,
    // since compare() throws when its start lies beyond the end of a shorter text.
    ASSERT_EQ(out.text.size(), depth * (open.size() + close.size()));
    EXPECT_EQ(out.text.compare(0, open.size(), open), 0);
    // At byte 11,999,988 the last opening line must be followed directly by the first closing
    // brace.
    EXPECT_EQ(out.text.compare((depth - 1) * open.size(), open.size() + close.size(), open + close),
              0);
    EXPECT_EQ(out.text.compare(out.text.size() - close.size(), close.size(), close), 0);
}

// Everything local: the writer reads the World and the settings it is
// handed, not the World of a bound Conversion (this test binds none).
TEST(VrmlScene, FrameAroundLightsCamerasAndSegments) {
    // The Segments' placed Matrices are records of a scene.
    SceneState state;
    SceneBinding bound(state);
    Palette palette = defaultPalette;
    // The sky is the last backdrop colour of a new World, hue 3; its middle
    // shade here is entry 12.
    palette.hueRanges[3] = HueRange{10, 4};
    // Colour parts are divided by 64: 63 gives 0.984375, 32 gives 0.5 and 1 gives 0.015625. Three
    // different values would also reveal swapped channels.
    palette.rgb[12] = PaletteColor{63, 32, 1};
    WriterSettings settings;
    settings.outputScale = 0.002f;
    settings.writeBackground = true;
    settings.palette = &palette;

    Segment at500, at1000;
    // Cameras are placed by the world Matrix of their Segment: at the scale of 0.002, 500 becomes
    // 1.0 and 1000 becomes 2.0. A camera without a Segment stands at the origin.
    ownWorld(&at500)->translation = Vector{500, 0, 0};
    ownWorld(&at1000)->translation = Vector{1000, 0, 0};
    Camera top, one, secondOne;
    top.name = "top";
    one.name = "1";
    one.segment = &at500;
    secondOne.name = "1";
    secondOne.segment = &at1000;
    // The list runs top, one, secondOne, but the text has one first: the first camera named "1"
    // moves to the front and the others keep their order. The second "1" gets the same DEF name,
    // so only the positions tell the two apart.
    top.next = &one;
    one.next = &secondOne;
    Light light;

    Segment holder, leaf; // a Segment with a child but no Shape
    // Only the local Matrix is set, as that is what a Segment is written from: 1000 x 0.002, with
    // z negated, is -2.0. The leaf has neither Shape nor children and leaves no text.
    ownLocal(&holder)->translation = Vector{0, 0, 1000};
    holder.firstChild = &leaf;
    leaf.parent = &holder;

    World world;
    world.cameras = &top;
    world.lights = &light;
    world.rootSegments = &holder;

    const auto camera = [](const char* def, const char* position) {
        return std::string("DEF ") + def + " PerspectiveCamera {\n\tposition " + position +
               "\n\torientation 0.000000 0.000000 1.000000 0.0\n}\n\n";
    };
    Output out;
    writeVrmlScene(out, world, settings, "dir/my world.wld");
    EXPECT_EQ(out.text,
              "#VRML V1.0 ascii\n#\n# Converted from 'dir/my world.wld' by QUENDARL\n#\n\n"
              "Separator {\n\n"
              "\tBackgroundColor {\n\t\tfields [ SFColor rgb ]\n"
              "\t\trgb 0.984375 0.500000 0.015625\n\t\t}\n\n"
              "\tMaterialBinding { value PER_FACE_INDEXED }\n"
              "\tShapeHints { vertexOrdering CLOCKWISE }\n\n"
              "DirectionalLight { }\n\n"
              "DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n"
              "\tintensity 0.500000\n}\n\n" +
                  camera("camera_1", "1.000000 0.000000 0.000000") +
                  camera("camera_top", "0.000000 0.000000 0.000000") +
                  camera("camera_1", "2.000000 0.000000 0.000000") +
                  "Separator {\n"
                  "\tTranslation { translation 0.000000 0.000000 -2.000000 }\n"
                  "}\n\n"
                  "}\n\n"
                  "# End of file\n");

    // The palette stays set, so the flag alone must suppress the BackgroundColor. The empty
    // DirectionalLight is part of the frame and appears even for a World without lights.
    settings.writeBackground = false;
    Output plain;
    writeVrmlScene(plain, World{}, settings, "w");
    EXPECT_EQ(plain.text, "#VRML V1.0 ascii\n#\n# Converted from 'w' by QUENDARL\n#\n\n"
                          "Separator {\n\n"
                          "\tMaterialBinding { value PER_FACE_INDEXED }\n"
                          "\tShapeHints { vertexOrdering CLOCKWISE }\n\n"
                          "DirectionalLight { }\n\n"
                          "}\n\n"
                          "# End of file\n");

    // A world name holding line ends would end the comment and make the
    // rest of the name scene text: every byte below 0x20, and DEL, is '?';
    // bytes from 0x80 are written as they are.
    Output odd;
    // The length is given because the name holds a zero byte, at which a plain C string would end
    // and lose the z.
    writeVrmlScene(odd, World{}, settings,
                   std::string("a\nb\r} Separator {\n\t\x01\x1f\x7f\x20~caf\xc3\xa9\0z", 31));
    // The cut is at the frame's own Separator, which a blank line follows; the one inside the name
    // has none and is passed over.
    EXPECT_EQ(odd.text.substr(0, odd.text.find("Separator {\n\n")),
              "#VRML V1.0 ascii\n#\n"
              "# Converted from 'a?b?} Separator {????? ~caf\xc3\xa9?z' by QUENDARL\n#\n\n");
}
