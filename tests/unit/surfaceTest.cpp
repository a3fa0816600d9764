// Colour codes, Surfaces, SurfaceMaps and the surfacedef, surfacemap,
// surface and usemap statements.
#include <cstdint>
#include <vector>

#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/surface.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

using SurfaceTest = CleanState;

// Plain ints, so that the fields compare and print as numbers whatever type Surface stores them
// in.
struct Decoded {
    int type, hue, value, subValue;
};

// The ASSERT leaves only this helper: a null Surface fails once without being read, and the
// calling test goes on to its next check.
void expectSurface(const Surface* s, Decoded d) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(int(s->type), d.type);
    EXPECT_EQ(int(s->hue), d.hue);
    EXPECT_EQ(int(s->value), d.value);
    EXPECT_EQ(int(s->subValue), d.subValue);
}

SurfaceMap* current() { return scene().surfaces.currentSurfaceMap; }

// Every entry of the map, as the writers see them.
std::vector<const Surface*> entriesOf(const SurfaceMap* map) {
    std::vector<const Surface*> out;
    for (std::int32_t i = 0; i < map->entryCount; ++i) out.push_back(mapEntry(map, i));
    return out;
}

bool allEntriesAreDefault(const SurfaceMap* map) {
    for (const Surface* e : entriesOf(map))
        if (e != &scene().surfaces.defaultSurface) return false;
    return true;
}

std::vector<Surface*> allSurfaces() {
    std::vector<Surface*> out;
    for (Surface* s = scene().surfaces.allSurfaces; s; s = s->next) out.push_back(s);
    return out;
}

} // namespace

// The top four bits give the type, the next four the hue and the low eight the value: 0x1A05 is
// type 1, hue 10, value 5. Type 0 with a nonzero hue digit differs: 0x0123 gives hue 0 and value
// 2, the upper half of 0x23. Type 5 splits the low eight bits: 0x37 becomes value 0x30 and
// subValue 7.
TEST(ColorCode, DecodesTypeHueValue) {
    struct Case {
        std::uint16_t code;
        Decoded expected;
    };
    for (const Case& c :
         {Case{0x1A05, {1, 10, 5, 0}}, Case{0x0055, {0, 0, 0x55, 0}}, Case{0x0123, {0, 0, 2, 0}},
          Case{0x5A37, {5, 10, 0x30, 7}}, Case{0x8003, {8, 0, 3, 0}}, Case{0x0FFF, {0, 0, 0xF, 0}},
          Case{0x2AF8, {2, 10, 0xF8, 0}}}) {
        SCOPED_TRACE(c.code);
        Surface s{};
        expectSurface(decodeColorCode(c.code, &s), c.expected);
    }
    // Only type 5 sets subValue; other codes leave it as it was.
    Surface s{};
    // A decoded 0x1A05 would otherwise show subValue 0 in a zeroed Surface, so only a nonzero
    // start tells "left alone" from "set to 0".
    s.subValue = 9;
    (void)decodeColorCode(0x1A05, &s);
    EXPECT_EQ(s.subValue, 9);
    EXPECT_EQ(decodeColorCode(0x1A05, nullptr), nullptr);
}

TEST_F(SurfaceTest, RecordsTheirDefaultsAndRegistries) {
    Surface* first = createSurface(7);
    expectSurface(first, {1, 7, 128, 0});
    Surface record{};
    record.type = 9;
    record.subValue = 4;
    EXPECT_EQ(initSurface(&record), &record);
    expectSurface(&record, {1, 0, 128, 0});
    EXPECT_EQ(allSurfaces(), (std::vector<Surface*>{&record, first}));
    EXPECT_EQ(initSurface(nullptr), nullptr);

    expectSurface(&scene().surfaces.defaultSurface, {0, 15, 128, 0});

    for (const long count : {0L, -1L}) EXPECT_EQ(createSurfaceMap(count), nullptr);
    SurfaceMap* older = createSurfaceMap(1);
    SurfaceMap* map = createSurfaceMap(3);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->entryCount, 3);
    EXPECT_EQ(map->entries, (std::vector<Surface*>{nullptr, nullptr, nullptr}));
    EXPECT_EQ(scene().surfaces.allSurfaceMaps, map);
    EXPECT_EQ(map->next, older);

    scene().budget.remaining = 0;
    EXPECT_EQ(createSurface(1), nullptr);
    EXPECT_EQ(createSurfaceMap(2), nullptr);
    EXPECT_EQ(scene().surfaces.allSurfaceMaps, map);
}

// The three spellings are one code: 11000 is 0x2AF8, and 0x12AF8 less 0x10000 is 0x2AF8 again.
TEST_F(SurfaceTest, SurfacedefDecodesHexadecimalAndDecimalCodes) {
    runStatements("surfacedef hex 0x2AF8\n"
                  "surfacedef dec 11000\n"
                  "surfacedef wide 0x12AF8\n" // the low 16 bits are kept
                  "surfacedef shaded 0x1A05\n");
    for (const char* name : {"hex", "dec", "wide"}) {
        SCOPED_TRACE(name);
        expectSurface(findSurfaceDef(name), {2, 10, 0xF8, 0});
    }
    expectSurface(findSurfaceDef("SHADED"), {1, 10, 5, 0});
    EXPECT_EQ(findSurfaceDef("missing"), nullptr);
    // One Surface for each of the four statements; the failed lookup of "missing" adds none.
    EXPECT_EQ(allSurfaces().size(), 4u);
}

TEST_F(SurfaceTest, LaterSurfacedefHidesAnEarlierOneInAnyCase) {
    runStatements("surfacemap m 2\n"
                  "surfacedef Red 0x1A05\n"
                  "surface 0 red\n"
                  "surfacedef RED 0x2AF8\n"
                  "surface 1 red\n");
    Surface* second = findSurfaceDef("Red");
    expectSurface(second, {2, 10, 0xF8, 0});
    EXPECT_EQ(findSurfaceDef("RED"), second);
    EXPECT_EQ(findSurfaceDef("red"), second);
    // An entry filled earlier keeps the Surface it got.
    expectSurface(current()->entries.at(0), {1, 10, 5, 0});
    EXPECT_EQ(current()->entries.at(1), second);
}

TEST_F(SurfaceTest, SurfacemapMakesACurrentMapOfDefaultSurfaces) {
    runStatements("surfacemap plain\n");
    ASSERT_NE(current(), nullptr);
    EXPECT_EQ(current()->entryCount, 10);
    EXPECT_TRUE(allEntriesAreDefault(current()));
    EXPECT_EQ(findSurfaceMap("PLAIN"), current());

    runStatements("surfacemap three 3\n");
    EXPECT_EQ(current()->entryCount, 3);
    EXPECT_EQ(findSurfaceMap("three"), current());
}

// The failed surfacemap takes away the current map instead of leaving "first" in place, so the
// surface statement after it has nowhere to write and "first" keeps its defaults.
TEST_F(SurfaceTest, SurfacemapOfSizeZeroLeavesNoCurrentMap) {
    runStatements("surfacedef red 0x1A05\n"
                  "surfacemap first 2\n"
                  "surfacemap empty 0\n"
                  "surface 0 red\n");
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(findSurfaceMap("empty"), nullptr);
    SurfaceMap* first = findSurfaceMap("first");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(allEntriesAreDefault(first));
    runStatements("surfacemap negative -4\n");
    EXPECT_EQ(current(), nullptr);
}

// Only a map that cannot be made, or storage that runs out, is a failure;
// names and entries that match nothing are not.
TEST_F(SurfaceTest, StatementResults) {
    struct Case {
        StatementHandler handler;
        const char* line;
        int result;
    };
    for (const Case& c :
         {Case{handleSurfacedef, "surfacedef red 0x1A05", 0},
          Case{handleSurfacedef, "surfacedef grey", 0},
          Case{handleSurface, "surface 0 red", 0}, // no map is current
          Case{handleSurfacemap, "surfacemap m 3", 0}, Case{handleSurface, "surface 1 red", 0},
          Case{handleSurface, "surface 2 nosuch", 0}, Case{handleSurface, "surface 3 red", 0},
          Case{handleSurface, "surface 2", 0}, Case{handleUsemap, "usemap M", 0},
          Case{handleSurfacemap, "surfacemap e 0", ERROR_NO_RECORD},
          Case{handleSurfacemap, "surfacemap n -4", ERROR_NO_RECORD},
          Case{handleUsemap, "usemap nosuch", 0}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runHandler(c.handler, c.line), (HandlerRun{c.result, 0}));
    }
    const SurfaceMap* m = findSurfaceMap("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mapEntry(m, 1), findSurfaceDef("red"));
    EXPECT_EQ(mapEntry(m, 2), &scene().surfaces.defaultSurface);

    runStatements("surfacemap big 4");
    scene().budget.remaining = 0;
    for (const Case& c : {Case{handleSurface, "surface 0 red", ERROR_NO_MEMORY},
                          Case{handleSurfacedef, "surfacedef blue 0x1C05", ERROR_NO_MEMORY},
                          Case{handleSurfacemap, "surfacemap small 2", ERROR_NO_MEMORY}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runHandler(c.handler, c.line), (HandlerRun{c.result, 0}));
    }
    scene().budget.remaining = -1;
    EXPECT_EQ(mapEntry(findSurfaceMap("big"), 0), &scene().surfaces.defaultSurface);
    EXPECT_EQ(findSurfaceDef("blue"), nullptr);
    EXPECT_EQ(findSurfaceMap("small"), nullptr);
}

TEST_F(SurfaceTest, SurfaceFillsOnlyEntriesOfTheCurrentMap) {
    runStatements("surfacedef red 0x1A05\n"
                  "surfacemap m 4\n");
    SurfaceMap* map = current();
    Surface* red = findSurfaceDef("red");
    struct Case {
        const char* line;
        std::vector<const Surface*> entries;
    };
    const Surface* d = &scene().surfaces.defaultSurface;
    const Case cases[] = {
        {"surface 4 red", {d, d, d, d}},   // index equal to entryCount
        {"surface -1 red", {d, d, d, d}},  // below 0
        {"surface 2", {d, d, d, d}},       // no name
        {"surface 3 RED", {d, d, d, red}}, // the last entry
        {"surface 0 red", {red, d, d, red}},
        {"surface 0 nosuch",
         {d, d, d, red}},                    // an unknown name puts scene().surfaces.defaultSurface
        {"surface x red", {red, d, d, red}}, // not a number: index 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        runStatements(c.line);
        EXPECT_EQ(entriesOf(map), c.entries);
    }
}

// A surfacemap map keeps only the entries that are set until they are many;
// through the change to a whole table every entry stays what was set last.
TEST_F(SurfaceTest, EntriesSetInAnyOrderReadBackAsSet) {
    runStatements("surfacedef red 0x1A05\nsurfacedef blue 0x1905\nsurfacemap m 1024\n");
    SurfaceMap* map = current();
    const Surface* red = findSurfaceDef("red");
    const Surface* blue = findSurfaceDef("blue");
    std::vector<const Surface*> expected(1024, &scene().surfaces.defaultSurface);
    std::string statements;
    // 700 statements over 400 indices, some set twice: past a quarter of
    // the map the entries become a whole table.
    for (int k = 0; k < 700; ++k) {
        const int index = (k * 389) % 400;
        const bool isRed = (k / 3) % 2 == 0;
        statements += "surface " + std::to_string(index) + (isRed ? " red\n" : " blue\n");
        expected[static_cast<std::size_t>(index)] = isRed ? red : blue;
        if (k == 100) {
            runStatements(statements);
            statements.clear();
            EXPECT_TRUE(map->entries.empty()) << "100 entries are kept alone";
            EXPECT_EQ(entriesOf(map), expected);
        }
    }
    runStatements(statements);
    EXPECT_EQ(map->entries.size(), 1024u);
    EXPECT_EQ(entriesOf(map), expected);
}

TEST_F(SurfaceTest, UsemapSelectsANamedMap) {
    runStatements("surfacedef red 0x1A05\n"
                  "surfacemap big 20\n"
                  "surfacemap small 5\n"
                  "usemap BIG\n"
                  "surface 12 red\n");
    SurfaceMap* big = findSurfaceMap("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(current(), big);
    EXPECT_EQ(mapEntry(big, 12), findSurfaceDef("red"));
    EXPECT_TRUE(allEntriesAreDefault(findSurfaceMap("small")));

    runStatements("usemap unknown\n"
                  "surface 0 red\n");
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(mapEntry(big, 0), &scene().surfaces.defaultSurface);

    // A later map of the same name hides the earlier one.
    runStatements("surfacemap Big 2\n"
                  "usemap small\n"
                  "usemap big\n");
    EXPECT_EQ(current()->entryCount, 2);
}

// A map is freed once nothing can reach it: no name finds it, it is not
// current and no Segment colours through it. Every other map stays, with
// the bindings that names still find.
TEST_F(SurfaceTest, MapsThatNothingCanReachAreFreed) {
    TempDir dir;
    dir.write("tri.plg", "tri 3 1\n0 0 0\n1 0 0\n0 1 0\n0x8001 3 0 1 2\n");
    runStatements("loadpath " + dir.root() + "\nsurfacedef red 0x1A05\n");
    const auto listed = [](const SurfaceMap* map) {
        for (const SurfaceMap* m = scene().surfaces.allSurfaceMaps; m; m = m->next)
            if (m == map) return true;
        return false;
    };
    runStatements("surfacemap a 4\n");
    SurfaceMap* a = current();
    runStatements("surfacemap b 4\nusemap a\nsurfacemap b 5\n");
    // The first b was neither current nor named when the second came.
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 2);
    EXPECT_TRUE(listed(a));
    SurfaceMap* b = findSurfaceMap("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->entryCount, 5);

    // Its name taken by another map (in another case), a is freed.
    runStatements("usemap a\nsurfacemap A 3\n");
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 2);
    EXPECT_FALSE(listed(a));
    runStatements("usemap a\nsurface 1 red\nobject tri\nsurfacemap a 6\nusemap b\n");
    // The map of 3 colours the object: it stays though no name finds it.
    const Segment* placed = scene().world.rootSegments;
    ASSERT_NE(placed, nullptr);
    ASSERT_NE(placed->surfaceMap, nullptr);
    EXPECT_TRUE(listed(placed->surfaceMap));
    EXPECT_EQ(placed->surfaceMap->entryCount, 3);
    EXPECT_EQ(placed->surfaceMap->entries[1], findSurfaceDef("red"));
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 3);
    EXPECT_EQ(findSurfaceMap("a")->entryCount, 6);
    EXPECT_EQ(current(), b);
    // One binding for each name.
    EXPECT_EQ(listLength(scene().surfaces.namedSurfaceMaps), 2);

    // Neither the current map nor a map that a name finds goes.
    runStatements("surfacemap c 0\nusemap nosuch\n");
    EXPECT_EQ(current(), nullptr);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 3);
    EXPECT_TRUE(listed(b));
}

TEST_F(SurfaceTest, EverySurfaceIsListedAndDefaultSurfaceNever) {
    Surface* made = createSurface(3);
    runStatements("surfacedef a 0x1A05\n"
                  "surfacedef b 0x5A37\n"
                  "surfacemap m 3\n"
                  "surface 0 a\n");
    const std::vector<Surface*> listed = allSurfaces();
    EXPECT_EQ(listed, (std::vector<Surface*>{findSurfaceDef("b"), findSurfaceDef("a"), made}));
    for (Surface* s = scene().surfaces.allSurfaces; s; s = s->next)
        EXPECT_NE(s, &scene().surfaces.defaultSurface);
}
