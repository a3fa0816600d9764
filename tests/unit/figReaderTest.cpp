#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "readers/figReader.h"
#include "readers/lines.h"
#include "readers/plgReader.h"
#include "readers/statements.h"
#include "readers/worldReader.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

Segment* readFigureText(std::string_view bytes, Segment* parent = nullptr,
                        std::optional<std::string_view> prefix = "f") {
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    Segment* root = nullptr;
    {
        TextInput in(f);
        root = readFigure(in, parent, prefix);
    }
    std::fclose(f);
    return root;
}

// The tree below s: each name, "*" for a Shape, the children in list order.
std::string describe(const Segment* s) {
    std::string d = s->name;
    if (s->shape) d += '*';
    if (!s->firstChild) return d;
    d += '{';
    for (const Segment* c = s->firstChild; c; c = c->nextSibling) {
        if (c != s->firstChild) d += ',';
        d += describe(c);
    }
    return d + '}';
}

// A world-file line carried out by the figure handler.
HandlerRun figureStatement(const std::string& line) { return runHandler(handleFigure, line); }

// Exact comparisons: the expected values are products of small whole
// numbers, or the same rotations applied to a reference Segment.
void expectVector(const Vector& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

void expectMatrix(const Matrix& actual, const Matrix& expected) {
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(actual.rotation[i], expected.rotation[i]) << "element " << i;
    expectVector(actual.translation, expected.translation.x, expected.translation.y,
                 expected.translation.z);
}

using FigReader = CleanState;

TEST_F(FigReader, BuildsTheTreeOfBlocks) {
    struct Case {
        std::string_view text;
        std::string_view tree;
    };
    const Case cases[] = {
        {"", "No Name"},
        {"name=r;", "f.r"},
        {"NAME=r;", "f.r"},
        {" \n\tname=r;", "f.r"},
        {"names=r;", "f.r"},     // a keyword is a prefix of the statement
        {"name r;", "No Name"},  // no "="
        {"label=r;", "No Name"}, // no keyword
        {"{name=a;}", "No Name{f.a}"},
        {"{name=a;}{name=b;}", "No Name{f.b,f.a}"},
        {"name=r;{name=a;{name=c;}name=b;}", "f.r{f.b{f.c}}"},
        {"name = arm ;", "f.arm "},   // trailing white space belongs to the name
        {"name = arm\n;", "f.arm\n"}, // so does a line feed
        {"name={}r;", "f.r{No Name}"},
        // Text before a "{" goes in front of the next statement.
        {"x{name=a;}name=r;", "No Name{f.a}"},
        {"name{name=a;}=r;", "f.r{f.a}"},
        // "}" drops the unfinished statement of its block.
        {"{name=a}name=r;", "f.r{No Name}"},
        // A comment runs to its line feed, inside a statement too.
        {"na# ; { }\nme=r;", "f.r"},
        {"name=r;# no line feed", "f.r"},
        {"name=r;#\nname=s;", "f.s"},
        // End of file closes every block; an unfinished statement is lost.
        {"{name=a;", "No Name{f.a}"},
        {"{name=a", "No Name{No Name}"},
        {"{{{", "No Name{No Name{No Name{No Name}}}"},
        // A "}" at the top level ends the figure.
        {"name=r;}name=s;{name=a;}", "f.r"},
        {"}name=s;", "No Name"},
        // Carriage returns are dropped; Ctrl-Z ends the file.
        {"na\rme=r\r;", "f.r"},
        {"name=r;\x1a{name=a;}", "f.r"},
        {"{name=a;\x1a}name=r;", "No Name{f.a}"},
        // A NUL byte ends the statement's text.
        {std::string_view("name=r\0s;", 9), "f.r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        startAfresh();
        Segment* root = readFigureText(c.text);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(describe(root), c.tree);
        EXPECT_EQ(root->parent, nullptr);
        EXPECT_EQ(scene().world.rootSegments, root);
    }
}

TEST_F(FigReader, HangsTheRootFromTheParentAtOnce) {
    Segment* parent = createSegment(nullptr);
    Segment* older = readFigureText("", parent);
    Segment* root = readFigureText("name=r;{name=a;}", parent);
    EXPECT_EQ(older->parent, parent);
    EXPECT_EQ(root->parent, parent);
    EXPECT_EQ(parent->firstChild, root);
    EXPECT_EQ(root->nextSibling, older);
    EXPECT_EQ(describe(parent), "No Name{f.r{f.a},No Name}");
    EXPECT_EQ(scene().world.rootSegments, parent);
    EXPECT_EQ(parent->nextSibling, nullptr);
}

TEST_F(FigReader, NamesNeedAPrefix) {
    EXPECT_EQ(readFigureText("name=r;", nullptr, std::nullopt)->name, "No Name");
    EXPECT_EQ(readFigureText("name=r;", nullptr, "")->name, ".r");
    EXPECT_EQ(readFigureText("name=r;", nullptr, "robot")->name, "robot.r");
    EXPECT_EQ(readFigureText("name=;", nullptr, "robot")->name, "robot.");
    // A name is cut to 99 characters.
    const std::string longName =
        readFigureText("name=" + std::string(200, 'a') + ";", nullptr, "p")->name;
    EXPECT_EQ(longName, "p." + std::string(97, 'a'));
    // Named Segments are found by their name.
    EXPECT_EQ(findSegment("ROBOT.r"), findSegmentByWalk("robot.r"));
    EXPECT_NE(findSegment("robot.r"), nullptr);
}

// A block named again and again keeps its last name alone; two blocks given
// one name are found in pre-order, the newer sibling first.
TEST_F(FigReader, RenamedBlocksAreFoundByTheirLastName) {
    std::string text = "{ ";
    for (int k = 0; k < 500; ++k) text += "name = a; name = b; ";
    text += "name = c; }\n{ name = a; name = c; }\n";
    Segment* root = readFigureText(text);
    ASSERT_NE(root, nullptr);
    Segment* newer = root->firstChild;
    ASSERT_NE(newer, nullptr);
    Segment* older = newer->nextSibling;
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->name, "f.c");
    EXPECT_EQ(findSegment("F.C"), newer);
    EXPECT_EQ(findSegment("f.a"), nullptr);
    EXPECT_EQ(findSegment("f.b"), nullptr);
    setSegmentName(newer, "other");
    EXPECT_EQ(findSegment("f.c"), older);
}

TEST_F(FigReader, KeepsTheFirst255CharactersOfAStatement) {
    // "pos = 1,2," is 10 characters; the "3" is character 255 or 256, and
    // without it the statement lacks a number and leaves the root alone.
    struct Case {
        std::string text;
        bool applied;
    };
    const std::string kept = "pos = 1,2," + std::string(244, ' ') + "3;";
    const std::string cut = "pos = 1,2," + std::string(245, ' ') + "3;";
    // Text before a nested block counts towards the same statement.
    const std::string keptAround = "pos = 1,2,{}" + std::string(244, ' ') + "3;";
    const std::string cutAround =
        "pos = 1,2,{" + std::string(300, ' ') + "}" + std::string(245, ' ') + "3;";
    for (const Case& c : {Case{kept, true}, Case{cut, false}, Case{keptAround, true},
                          Case{cutAround, false}, Case{cut + "pos = 1,2,3;", true}}) {
        SCOPED_TRACE(c.text.size());
        startAfresh();
        Segment* root = readFigureText(c.text);
        ASSERT_NE(root, nullptr);
        if (c.applied)
            expectVector(root->local->translation, 1, 2, 3);
        else
            expectVector(root->local->translation, 0, 0, 0);
    }
    // A nested block's statement has its own 255 characters.
    Segment* root =
        readFigureText(std::string(250, 'x') + "{pos = 1,2," + std::string(244, ' ') + "3;}");
    ASSERT_NE(root->firstChild, nullptr);
    expectVector(root->firstChild->local->translation, 1, 2, 3);
}

TEST_F(FigReader, ReadsPosAndRotStatements) {
    struct Case {
        std::string_view text;
        Vector scale;
        bool applied;
        Vector position;
    };
    const Case cases[] = {
        {"pos = 10,20,30", {2, 2, 2}, true, {20, 40, 60}},
        {"pos = 3,3,3", {0.5f, 2, -1}, true, {1.5f, 6, -3}},
        {"pos=1,2,3", {1, 1, 1}, true, {1, 2, 3}},
        {"  pos =\n 1,\t2,  3 junk", {1, 1, 1}, true, {1, 2, 3}},
        {"pos = -4,+5,0x10", {1, 1, 1}, true, {-4, 5, 0}},       // decimal: "0x10" reads 0
        {"pos = 3000000000,0,0", {1, 1, 1}, true, {3e9f, 0, 0}}, // a 64-bit long
        {"Pos = 1,2,3", {1, 1, 1}, false, {}},                   // the template spells "pos"
        {"position = 1,2,3", {1, 1, 1}, false, {}},
        {"pos = 1 ,2,3", {1, 1, 1}, false, {}}, // "," must follow its number
        {"pos = 1.5,2,3", {1, 1, 1}, false, {}},
        {"pos = 1,2", {1, 1, 1}, false, {}},
        {"pos 1,2,3", {1, 1, 1}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        startAfresh();
        setFigureScale(c.scale.x, c.scale.y, c.scale.z);
        Segment* s = createSegment(nullptr);
        setSegmentPosition(s, 7, 8, 9);
        readFigureStatement(c.text, s, "f");
        if (c.applied)
            expectVector(s->local->translation, c.position.x, c.position.y, c.position.z);
        else
            expectVector(s->local->translation, 7, 8, 9);
    }

    struct RotCase {
        std::string_view text;
        bool applied;
        Vector angles;
    };
    const RotCase rotCases[] = {
        {"rot = 10,20,30", true, {10, 20, 30}},
        {"rotation=10,20,30", false, {}},
        {"rot = 1e1, 2.5,\n-3", true, {10, 2.5f, -3}},
        {"rot = 0x10,0,0", true, {16, 0, 0}}, // read as strtof reads it
        {"rot = 10,20 ,30", false, {}},
        {"rot = 10,20", false, {}},
        {"ROT = 10,20,30", false, {}},
    };
    for (const RotCase& c : rotCases) {
        SCOPED_TRACE(std::string(c.text));
        startAfresh();
        setFigureScale(2, 2, 2); // angles are not scaled
        Segment* s = createSegment(nullptr);
        Segment* expected = createSegment(nullptr);
        rotateSegmentYXZ(s, 5, 6, 7);
        rotateSegmentYXZ(expected, 5, 6, 7);
        readFigureStatement(c.text, s, "f");
        if (c.applied) rotateSegmentYXZ(expected, c.angles.x, c.angles.y, c.angles.z);
        expectMatrix(s->local, expected->local);
    }
}

TEST_F(FigReader, RotStatementsAccumulate) {
    Segment* root = readFigureText("rot = 0,90,0; rot = 90,0,0;");
    Segment* expected = createSegment(nullptr);
    rotateSegmentYXZ(expected, 0, 90, 0);
    rotateSegmentYXZ(expected, 90, 0, 0);
    expectMatrix(root->local, expected->local);
}

TEST_F(FigReader, PlgfileSetsTheLoaderScaleAndShift) {
    struct Case {
        std::string_view text;
        Vector figureScale;
        bool applied;
        Vector scale, offset;
    };
    const Case cases[] = {
        {"plgfile = a.plg scale 2,3,4 shift 1,-2,3", {2, 2, 2}, true, {4, 6, 8}, {2, -4, 6}},
        {"plgfile = a.plg", {2, 3, 4}, true, {2, 3, 4}, {0, 0, 0}},
        // The shift is read only after a whole scale clause.
        {"plgfile = a.plg shift 1,2,3", {1, 1, 1}, true, {1, 1, 1}, {0, 0, 0}},
        {"plgfile = a.plg scale 2,3 shift 1,2,3", {1, 1, 1}, true, {2, 3, 1}, {0, 0, 0}},
        {"plgfile = a.plg scale 2,3,4 shift 1.5,2,3", {1, 1, 1}, true, {2, 3, 4}, {1, 0, 0}},
        {"plgfile=a.plg scale2,2,2shift5,5,5", {1, 1, 1}, true, {2, 2, 2}, {5, 5, 5}},
        {"\n plgfile =\na.plg\nscale 2,2,2", {1, 1, 1}, true, {2, 2, 2}, {0, 0, 0}},
        // A shift is made a float before it is scaled: 16777217 is 16777216.
        {"plgfile = a.plg scale 1,1,1 shift 16777217,0,0",
         {3, 1, 1},
         true,
         {3, 1, 1},
         {50331648, 0, 0}},
        // No file name can be read: the loader is left alone.
        {"PLGFILE = a.plg scale 2,2,2", {1, 1, 1}, false, {}, {}},
        {"plgfile =", {1, 1, 1}, false, {}, {}},
        {"plgfile a.plg", {1, 1, 1}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        startAfresh();
        setFigureScale(c.figureScale.x, c.figureScale.y, c.figureScale.z);
        setLoadScale(9, 9, 9);
        setLoadOffset(9, 9, 9);
        Segment* s = createSegment(nullptr);
        readFigureStatement(c.text, s, "f");
        const Vector scale = c.applied ? c.scale : Vector{9, 9, 9};
        const Vector offset = c.applied ? c.offset : Vector{9, 9, 9};
        expectVector(reading().plg.loadScale, scale.x, scale.y, scale.z);
        expectVector(reading().plg.loadOffset, offset.x, offset.y, offset.z);
        EXPECT_EQ(s->shape, nullptr); // a.plg does not exist
    }
}

TEST_F(FigReader, PlgfileWithoutAShapeKeepsTheSegmentsShape) {
    TempDir dir;
    dir.write("empty.plg", "");
    dir.write("comments.plg", "# nothing here\n\n");
    runStatements("loadpath " + dir.root());
    Shape* before = createShape();
    const std::string tooLong = "plgfile = " + std::string(120, 'x');
    for (std::string_view text :
         {std::string_view("plgfile = missing.plg"), std::string_view("plgfile = empty.plg"),
          std::string_view("plgfile = comments.plg"), std::string_view("plgfile = ."),
          std::string_view(tooLong)}) {
        SCOPED_TRACE(std::string(text.substr(0, 40)));
        Segment* s = createSegment(before);
        readFigureStatement(text, s, "f");
        EXPECT_EQ(s->shape, before);
    }
}

TEST_F(FigReader, PlgfileLoadsAShapeThroughTheLoadPath) {
    TempDir dir;
    // One triangle; the vertex (1, 2, 3) scaled by 2 and shifted by
    // (0, -10, 0), all times the figure scale 3.
    const std::string_view plg = "arm 3 1\n1 2 3\n0 0 0\n1 0 0\n0x1A05 3 0 1 2\n";
    dir.write("parts/arm.plg", plg);
    runStatements("loadpath " + dir.root());
    setFigureScale(3, 3, 3);
    Segment* s = createSegment(nullptr);
    readFigureStatement("plgfile = parts/arm.plg scale 2,2,2 shift 0,-10,0", s, "f");
    ASSERT_NE(s->shape, nullptr);
    ASSERT_NE(s->shape->reps, nullptr);
    ASSERT_FALSE(s->shape->reps->vertices.empty());
    expectVector(s->shape->reps->vertices[0], 6, -18, 18);
    // A later plgfile statement replaces the Shape.
    Shape* first = s->shape;
    readFigureStatement("plgfile = parts/arm.plg", s, "f");
    EXPECT_NE(s->shape, first);
    EXPECT_NE(s->shape, nullptr);
}

// The Shape that a later plgfile statement replaces is freed with its map
// and colours, also when blocks between the two made Shapes of their own;
// a plgfile that loads nothing keeps the Shape there was.
TEST_F(FigReader, APlgfileStatementFreesTheShapeItReplaces) {
    TempDir dir;
    dir.write("a.plg", "a 3 2\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2\n0x1B05 3 2 1 0\n");
    dir.write("b.plg", "b 3 1\n0 0 0\n2 0 0\n0 2 0\n0x1C05 3 0 1 2\n");
    dir.write("c.plg", "c 2 1\n0 0 0\n3 0 0\n0x1D05 2 0 1\n");
    dir.write("bad.plg", "bad 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1E05 0\n");
    runStatements("loadpath " + dir.root());
    Segment* root = readFigureText("plgfile = a.plg; { plgfile = b.plg; plgfile = b.plg; }\n"
                                   "plgfile = a.plg; plgfile = c.plg; plgfile = bad.plg;");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->shape, nullptr);
    ASSERT_NE(root->firstChild, nullptr);
    ASSERT_NE(root->firstChild->shape, nullptr);
    EXPECT_EQ(root->shape->reps->vertices.at(1).x, 3); // c.plg
    EXPECT_EQ(root->firstChild->shape->reps->vertices.at(1).x, 2);
    // Only the two Shapes that Segments carry are left, with their maps and
    // their Surfaces.
    const std::vector<const Shape*> live = liveShapes();
    EXPECT_EQ(std::set<const Shape*>(live.begin(), live.end()),
              (std::set<const Shape*>{root->shape, root->firstChild->shape}));
    EXPECT_EQ(live.size(), 2u);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 2);
    EXPECT_EQ(scene().surfaces.allSurfaceMaps, root->shape->surfaceMap);
    EXPECT_EQ(scene().surfaces.allSurfaceMaps->next, root->firstChild->shape->surfaceMap);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 2);
    EXPECT_EQ(int(scene().surfaces.allSurfaces->hue), 13);
    EXPECT_EQ(int(scene().surfaces.allSurfaces->next->hue), 12);
}

TEST_F(FigReader, SegnumAndPartnumChangeNothing) {
    for (std::string_view text : {"segnum = 3", "partnum = 4", "SEGNUM=x", "partnumber = 1"}) {
        SCOPED_TRACE(std::string(text));
        startAfresh();
        Segment* s = createSegment(nullptr);
        readFigureStatement(text, s, "f");
        EXPECT_EQ(s->name, "No Name");
        expectMatrix(s->local, Matrix{});
        EXPECT_EQ(s->shape, nullptr);
    }
}

TEST_F(FigReader, ANestedBlockWithoutASegmentIsReadByItsEnclosingBlock) {
    scene().budget.remaining = 0;
    EXPECT_EQ(readFigureText("name=r;"), nullptr);
    EXPECT_EQ(scene().world.rootSegments, nullptr);

    // Room for the root only: the nested block's statements apply to the
    // root, and its "}" ends the figure.
    startAfresh();
    scene().budget.remaining = 1;
    Segment* root = readFigureText("name=r;{name=a;}name=s;");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(describe(root), "f.a");
}

TEST_F(FigReader, ReadsAMillionNestedBlocks) {
    constexpr int depth = 1000000;
    std::string text(depth, '{');
    text += "name=deep;";
    Segment* root = readFigureText(text);
    ASSERT_NE(root, nullptr);
    int levels = 0;
    Segment* s = root;
    for (; s->firstChild; s = s->firstChild) {
        ASSERT_EQ(s->firstChild->nextSibling, nullptr);
        ASSERT_EQ(s->firstChild->parent, s);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(s->name, "f.deep");
}

// -- The figure statement

using FigureStatement = CleanState;

TEST_F(FigureStatement, PlacesTheFigureAfterReadingIt) {
    TempDir dir;
    dir.write("robot.fig", "pos = 10,20,30; rot = 0,90,0;\n"
                           "plgfile = body.plg;   # the body\n"
                           "name = body;\n"
                           "{\n"
                           "    plgfile = arm.plg scale 2,2,2 shift 0,-10,0;\n"
                           "    pos = 0,150,0;\n"
                           "    rot = 0,0,45;\n"
                           "    name = arm;\n"
                           "}\n");
    runStatements("loadpath " + dir.root());
    EXPECT_EQ(figureStatement("figure robot=robot 2,2,2 90 0 0 5 6 7"), (HandlerRun{0, 2}));
    Segment* root = findSegment("robot.body");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(describe(root), "robot.body{robot.arm}");
    EXPECT_EQ(scene().world.rootSegments, root);
    // The statement's position replaces the file's and is not scaled; its
    // rotation follows the file's.
    Segment* expected = createSegment(nullptr);
    rotateSegmentYXZ(expected, 0, 90, 0);
    rotateSegmentYXZ(expected, 90, 0, 0);
    setSegmentPosition(expected, 5, 6, 7);
    expectMatrix(root->local, expected->local);

    Segment* arm = root->firstChild;
    Segment* armExpected = createSegment(nullptr);
    rotateSegment(armExpected, 45, 2);
    setSegmentPosition(armExpected, 0, 300, 0);
    expectMatrix(arm->local, armExpected->local);
    // The last plgfile statement's settings stay in the loader, as does the
    // figure scale.
    expectVector(reading().plg.loadScale, 4, 4, 4);
    expectVector(reading().plg.loadOffset, 0, -20, 0);
    expectVector(reading().fig.figureScale, 2, 2, 2);
}

TEST_F(FigureStatement, TakesDefaultsAndTheParent) {
    TempDir dir;
    dir.write("empty.fig", "");
    dir.write("child.fig", "name=c;");
    runStatements("loadpath " + dir.root());
    setFigureScale(5, 5, 5);
    Segment* base = createSegment(nullptr);
    setSegmentName(base, "base");

    EXPECT_EQ(figureStatement("figure empty"), (HandlerRun{0, 1}));
    Segment* root = scene().world.rootSegments;
    ASSERT_NE(root, base);
    EXPECT_EQ(describe(root), "No Name");
    expectMatrix(root->local, Matrix{});
    expectVector(reading().fig.figureScale, 1, 1, 1);

    EXPECT_EQ(figureStatement("figure empty 1 1 1 0 0 0 1 2 3 BASE"), (HandlerRun{0, 1}));
    ASSERT_NE(base->firstChild, nullptr);
    EXPECT_EQ(describe(base), "base{No Name}");
    expectVector(base->firstChild->local->translation, 1, 2, 3);

    // A parent that does not exist: the figure is a root.
    EXPECT_EQ(figureStatement("figure x=child 1 1 1 0 0 0 0 0 0 nobody"), (HandlerRun{0, 1}));
    EXPECT_EQ(scene().world.rootSegments->name, "x.c");
    EXPECT_EQ(scene().world.rootSegments->parent, nullptr);
    // A name before an empty "=" is still a prefix.
    EXPECT_EQ(figureStatement("figure =child"), (HandlerRun{0, 1}));
    EXPECT_EQ(scene().world.rootSegments->name, ".c");
    // A figure whose root cannot be made is no failure of the statement.
    scene().budget.remaining = 0;
    EXPECT_EQ(figureStatement("figure child"), (HandlerRun{0, 0}));
    scene().budget.remaining = -1;
}

// The extension goes after the name as given; only when that opens nothing
// is a name that already ends in .fig opened as it stands.
TEST_F(FigureStatement, AppendsFigToTheNameAsGiven) {
    TempDir dir;
    dir.write("twice.fig.fig", "name=t;");
    dir.write("twice.fig", "name=not-this;");
    dir.write("once.fig", "name=o;");
    runStatements("loadpath " + dir.root());
    EXPECT_EQ(figureStatement("figure a=twice.fig"), (HandlerRun{0, 1}));
    EXPECT_EQ(scene().world.rootSegments->name, "a.t");
    EXPECT_EQ(figureStatement("figure b=once.FIG"), (HandlerRun{0, 1}));
    EXPECT_EQ(scene().world.rootSegments->name, "b.o");
    EXPECT_EQ(figureStatement("figure a=missing"), (HandlerRun{ERROR_CANNOT_OPEN, 0}));
    EXPECT_EQ(figureStatement("figure a=missing.fig"), (HandlerRun{ERROR_CANNOT_OPEN, 0}));
    EXPECT_EQ(scene().world.rootSegments->name, "b.o");
}

TEST_F(FigureStatement, RefusesPathsOver99Characters) {
    TempDir dir;
    // root + "/" + name + ".fig" of exactly 99 and of 100 characters.
    const std::size_t room = 99 - dir.root().size() - 1 - 4;
    ASSERT_GT(room, 2u);
    const std::string fits(room, 'a');
    const std::string over(room + 1, 'b');
    dir.write(fits + ".fig", "name=fits;");
    dir.write(over + ".fig", "name=over;");
    EXPECT_EQ(figureStatement("figure x=" + dir.root() + "/" + fits), (HandlerRun{0, 1}));
    EXPECT_EQ(scene().world.rootSegments->name, "x.fits");
    EXPECT_EQ(figureStatement("figure x=" + dir.root() + "/" + over),
              (HandlerRun{ERROR_CANNOT_OPEN, 0}));
    EXPECT_EQ(scene().world.rootSegments->name, "x.fits");
}

TEST_F(FigureStatement, RunsFromTheWorldFile) {
    TempDir dir;
    dir.write("arm.fig", "{name=a;}{name=b;}");
    runStatements("loadpath " + dir.root() + "\nFIGURE r=arm 1 1 1 0 0 0 0 0 0");
    Segment* root = scene().world.rootSegments;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(describe(root), "No Name{r.b,r.a}");
}

} // namespace
