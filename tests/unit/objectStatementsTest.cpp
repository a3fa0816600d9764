/*
 * Runs the world statements that load, build, place and attach Segments, then checks the records
 * left in the scene. runStatements feeds a text of one or more statements, while runHandler runs a
 * single handler and yields its result with a count of Segments. The scene is global, so the
 * fixtures build on CleanState, and the budget loops call startAfresh before each round. Those
 * loops raise the storage limit step by step until the whole world fits, checking what an
 * interrupted statement leaves behind at each step.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "readers/plgReader.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

// Gives a snapshot of the sibling list in list order. New roots go to the front, so index 0 is the
// newest, and a test that runs more statements has to ask again to see them.
std::vector<Segment*> roots() {
    std::vector<Segment*> list;
    for (Segment* s = scene().world.rootSegments; s; s = s->nextSibling) list.push_back(s);
    return list;
}

std::vector<Segment*> children(const Segment* parent) {
    std::vector<Segment*> list;
    for (Segment* s = parent->firstChild; s; s = s->nextSibling) list.push_back(s);
    return list;
}

// The angles, in degrees, are worked back out of the Matrix, so a small tolerance is needed for
// the rounding on the way there and back.
void expectAngles(const Segment* s, float x, float y, float z) {
    const Angles a = matrixToAngles(s->local);
    EXPECT_NEAR(a.x, x, 1e-3);
    EXPECT_NEAR(a.y, y, 1e-3);
    EXPECT_NEAR(a.z, z, 1e-3);
}

// Exact comparison works because the positions used are small whole numbers, which a float holds
// exactly.
void expectPosition(const Segment* s, float x, float y, float z) {
    EXPECT_EQ(s->local->translation.x, x);
    EXPECT_EQ(s->local->translation.y, y);
    EXPECT_EQ(s->local->translation.z, z);
}

// A triangle whose only colour is 0x1A05, and one with an indexed colour only.
constexpr const char* TRIANGLE = "tri 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2\n";
// An indexed colour gives the loaded Shape no map of its own, so its Segment depends on a map from
// elsewhere. The tests use this file where that choice matters.
constexpr const char* INDEXED = "idx 3 1\n0 0 0\n1 0 0\n0 1 0\n0x8000 3 0 1 2\n";

class ObjectStatement : public CleanState {
  protected:
    void SetUp() override {
        // The base has to run first, since it clears the state in which the loadpath statement
        // below is then recorded.
        CleanState::SetUp();
        dir.write("tri.plg", TRIANGLE);
        dir.write("idx.plg", INDEXED);
        // Coloured, indexed, coloured: the object in the middle is the one without a map of its
        // own.
        dir.write("three.plg", std::string(TRIANGLE) + INDEXED + TRIANGLE);
        runStatements("loadpath " + dir.root());
    }
    TempDir dir;
};

TEST_F(ObjectStatement, FileNameAloneLoadsUnplacedAndUnnamed) {
    ASSERT_EQ(runHandler(handleObject, "object tri"), (HandlerRun{0, 1}));
    const std::vector<Segment*> list = roots();
    ASSERT_EQ(list.size(), 1u);
    const Segment* s = list[0];
    EXPECT_EQ(s->name, "No Name");
    EXPECT_TRUE(isIdentity(s->local));
    ASSERT_NE(s->shape, nullptr);
    EXPECT_EQ(s->shape->reps->vertices[1].x, 1);
    EXPECT_EQ(s->surfaceMap, s->shape->surfaceMap); // the file's own colours
    ASSERT_NE(s->surfaceMap, nullptr);
    // 0x1A05 splits into type 1, hue 0xA, which is 10, and value 5.
    EXPECT_EQ(int(s->surfaceMap->entries[0]->hue), 10);
}

TEST_F(ObjectStatement, FileNameIsCutAtItsFirstDot) {
    // The rest of the name from the dot on is dropped and ".plg" is added, so "tri.a.b" opens
    // tri.plg too.
    for (const char* line : {"object tri.plg", "object tri.xyz", "object tri.a.b", "object tri."}) {
        SCOPED_TRACE(line);
        const std::size_t before = roots().size();
        EXPECT_EQ(runHandler(handleObject, line), (HandlerRun{0, 1}));
        EXPECT_EQ(roots().size(), before + 1);
    }
    EXPECT_EQ(runHandler(handleObject, "object tr.i"),
              (HandlerRun{ERROR_CANNOT_OPEN, 0})); // tr.plg
}

TEST_F(ObjectStatement, CannotOpenCreatesNothing) {
    // What follows the = is the file, so "tri=" asks for an empty file name even though tri.plg
    // exists.
    for (const char* line : {"object missing", "object name=missing.plg 1 1 1",
                             "object =", "object tri=", "object /no/such/dir/tri"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(runHandler(handleObject, line), (HandlerRun{ERROR_CANNOT_OPEN, 0}));
    }
    EXPECT_EQ(scene().world.rootSegments, nullptr);
    EXPECT_EQ(shapeCount(), 0);
}

TEST_F(ObjectStatement, BuiltNameIsLimitedTo99Characters) {
    // The built name is LoadPath, a separator, the stem and ".plg".
    const std::size_t prefix = dir.root().size() + 1;
    // Leaves at least one character for the stem. With a longer temporary path the unsigned
    // subtractions below would wrap round to huge lengths.
    ASSERT_LT(prefix + 4, 99u);
    // With a prefix of 20 the stem takes 75 characters: 20 + 75 + 4 = 99. The other stem has one
    // more and makes 100.
    const std::string fits(99 - prefix - 4, 'f');
    const std::string tooLong(100 - prefix - 4, 'g');
    dir.write(fits + ".plg", TRIANGLE);
    // This file exists as well, so the refusal can only come from the length of its name.
    dir.write(tooLong + ".plg", TRIANGLE);
    EXPECT_EQ(runHandler(handleObject, "object " + fits), (HandlerRun{0, 1}));
    EXPECT_EQ(runHandler(handleObject, "object " + tooLong), (HandlerRun{ERROR_CANNOT_OPEN, 0}));
    EXPECT_EQ(roots().size(), 1u);
}

TEST_F(ObjectStatement, EveryObjectOfTheFileGetsTheSamePlacementAndName) {
    // After the name come three scale factors, three angles and three coordinates, which are
    // arguments 2 to 10.
    ASSERT_EQ(runHandler(handleObject, "object wheel=three 2 2 2 10 20 30 1 2 3"),
              (HandlerRun{0, 3}));
    const std::vector<Segment*> list = roots();
    ASSERT_EQ(list.size(), 3u);
    for (const Segment* s : list) {
        EXPECT_EQ(s->name, "wheel");
        expectAngles(s, 10, 20, 30); // Y, then X, then Z
        expectPosition(s, 1, 2, 3);
        EXPECT_EQ(s->shape->reps->vertices[1].x, 2); // scaled by argument 2
    }
    // Roots run newest first: the last object of the file is the first root.
    EXPECT_EQ(list[0]->shape, liveShapes().back());
    EXPECT_EQ(list[1]->shape->surfaceMap, nullptr); // the indexed object in the middle
    // The lookup ignores case, and of several Segments with the same name it gives the newest root
    // here.
    EXPECT_EQ(findSegment("WHEEL"), list[0]);
}

// Compares bytes, so even 0 against -0 counts as a difference.
bool sameMatrix(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The objects of one statement share one Matrix record until a statement
// changes one of them; the identity takes none, and the world Matrices
// come out as each Segment's own would.
TEST_F(ObjectStatement, ObjectsPlacedAlikeShareOneMatrixUntilOneMoves) {
    ASSERT_EQ(runHandler(handleObject, "object tri"), (HandlerRun{0, 1}));
    // A null record stands for the identity, and reading local still gives a full Matrix.
    EXPECT_EQ(roots()[0]->local.record(), nullptr);
    EXPECT_EQ(scene().segments.matrices.size(), 0u);

    runStatements("segment base 0 90 0 5 0 0");
    ASSERT_EQ(runHandler(handleObject, "object wheel=three 1 1 1 10 20 30 1 2 3"),
              (HandlerRun{0, 3}));
    // The two zeros fill arguments 11 and 12, so that base lands in 13, the parent.
    ASSERT_EQ(runHandler(handleObject, "object hub=three 1 1 1 0 0 45 7 8 9 0 0 base"),
              (HandlerRun{0, 3}));
    const std::vector<Segment*> all = roots(); // newest first
    // The first three roots are the wheels, with base behind them. The hubs hang below base and
    // are not among the roots.
    const std::vector<Segment*> wheels(all.begin(), all.begin() + 3);
    Segment* const base = findSegment("base");
    const std::vector<Segment*> hubs = children(base);
    ASSERT_EQ(hubs.size(), 3u);
    for (const std::vector<Segment*>* list : {&wheels, &hubs}) {
        for (const Segment* s : *list) {
            EXPECT_NE(s->local.record(), nullptr);
            EXPECT_EQ(s->local.record(), list->front()->local.record());
        }
    }
    // One for each statement's objects and one for the segment statement.
    EXPECT_EQ(scene().segments.matrices.size(), 3u);

    // Each statement changes the one Segment that the lookup finds. That Segment must get a record
    // of its own first, or its two siblings would move along with it.
    runStatements("position wheel 4 5 6\nrotate hub 0 0 90");
    Segment* const moved = findSegment("wheel");
    Segment* const turned = findSegment("hub");
    for (const Segment* s : wheels) {
        expectAngles(s, 10, 20, 30);
        if (s == moved)
            expectPosition(s, 4, 5, 6);
        else
            expectPosition(s, 1, 2, 3);
    }
    for (const Segment* s : hubs) {
        expectAngles(s, 0, 0, s == turned ? 90 : 45);
        expectPosition(s, 7, 8, 9);
    }
    // Compares with a wheel that was not moved, whichever index that is.
    EXPECT_NE(moved->local.record(), wheels[wheels[0] == moved ? 1 : 0]->local.record());

    updateSegments(scene().world.rootSegments);
    // A root has no parent to compose with, so its world Matrix is its local one and can share the
    // record, even for the moved wheel.
    for (const Segment* s : wheels) EXPECT_EQ(s->world.record(), s->local.record());
    for (const Segment* s : hubs)
        EXPECT_TRUE(sameMatrix(s->world, composeMatrices(base->world, s->local)));
    // One unturned hub serves as the measure for the other: equal local records below the same
    // parent must give one shared world record, while the turned hub is left out.
    const Segment* const alike = hubs[hubs[0] == turned ? 1 : 0];
    for (const Segment* s : hubs) {
        if (s != turned && s != alike) {
            EXPECT_EQ(s->world.record(), alike->world.record());
        }
    }
}

// Every budget from none up until the whole world is built: whatever a
// statement gave up on, every Shape left is carried by a Segment, every map
// left can be reached, and every Surface left stands in such a map.
TEST_F(ObjectStatement, ExhaustedStorageLeavesNothingUnreachable) {
    // The second object has a good polygon and then one with no points, where the load breaks off.
    // A half-built Shape with a colour of its own then has to be given back.
    dir.write("broken.plg", std::string(TRIANGLE) + "bad 3 2\n0 0 0\n1 0 0\n0 1 0\n"
                                                    "0x1B05 3 0 1 2\n0x11 0\n");
    dir.write("fig.fig", "plgfile = tri.plg; plgfile = three.plg;\n"
                         "{ plgfile = broken.plg; plgfile = tri.plg; plgfile = broken.plg; }\n");
    // Once as the reading runs by default, once with warnings on (into a
    // sink that drops them): the warnings take no storage of the pools.
    for (const bool warned : {false, true}) {
        bool complete = false;
        // Each round allows one unit more. The upper bound ends the loop if the world never gets
        // complete, and the check after it then fails.
        for (long budget = 0; budget < 2000 && !complete; ++budget) {
            SCOPED_TRACE(budget);
            startAfresh();
            if (warned) installWarningSink(WarningSink{[](void*, std::string_view) {}, nullptr});
            runStatements("loadpath " + dir.root());
            // The limit is set after the loadpath statement, so that the path is always in place,
            // and -1 lifts it again before the checks.
            scene().budget.remaining = budget;
            // The name m is defined again and again, so an older map is no longer found by name.
            // It must then be held by a Segment or a Shape, or be gone.
            runStatements(
                "surfacemap m 2\nobject tri\nobject broken\nsurfacemap m 3\n"
                "object idx\nsurfacemap m 4\nobject three 1 1 1 0 0 0 0 0 0 x m\n"
                "figure fig\npolyobj 3 0x11 0 0 0 1 0 0 0 1 0\nsurfacemap m 5\nusemap m\n");
            scene().budget.remaining = -1;
            complete = !scene().storage.exhausted;

            std::vector<const Shape*> carried;
            // The starting points are the current map and the one found by name. The walk below
            // adds the maps of each Segment and its Shape. Null entries do no harm, as only real
            // maps are looked up.
            std::vector<const SurfaceMap*> reachable{scene().surfaces.currentSurfaceMap,
                                                     findSurfaceMap("m")};
            walkSegments(scene().world.rootSegments, [&](Segment* s) {
                if (s->shape) carried.push_back(s->shape);
                if (s->shape) reachable.push_back(s->shape->surfaceMap);
                reachable.push_back(s->surfaceMap);
                return 0;
            });
            const auto has = [](const auto& list, const auto* item) {
                return std::find(list.begin(), list.end(), item) != list.end();
            };
            const std::vector<const Shape*> live = liveShapes();
            for (const Shape* shape : live)
                EXPECT_TRUE(has(carried, shape)) << "a Shape that no Segment carries";
            for (const Shape* shape : carried)
                EXPECT_TRUE(has(live, shape)) << "a Segment carries a released Shape";
            // Together with the two loops above, equal counts also rule out one Shape carried by
            // two Segments.
            EXPECT_EQ(live.size(), carried.size());
            std::vector<const Surface*> entries;
            for (const SurfaceMap* map = scene().surfaces.allSurfaceMaps; map; map = map->next) {
                EXPECT_TRUE(has(reachable, map)) << "a map that nothing reaches";
                entries.insert(entries.end(), map->entries.begin(), map->entries.end());
            }
            for (const Surface* s = scene().surfaces.allSurfaces; s; s = s->next)
                EXPECT_TRUE(has(entries, s)) << "a Surface that no map holds";
        }
        EXPECT_TRUE(complete);
        EXPECT_EQ(roots().size(),
                  8u); // tri, broken's first, idx, three's three, the figure, polyobj
        // The broken files do give warnings, but the count rises only when a sink is installed.
        EXPECT_EQ(warningCount() > 0, warned);
    }
}

TEST_F(ObjectStatement, ScaleAppliesToTheVerticesOnly) {
    // Only the X and Y factors are given, so Y is stretched to 3 while Z falls back to 1.
    ASSERT_EQ(runHandler(handleObject, "object tri 1 3"), (HandlerRun{0, 1}));
    const Rep& rep = *roots()[0]->shape->reps;
    EXPECT_EQ(rep.vertices[2].y, 3);
    EXPECT_EQ(rep.vertices[1].x, 1); // missing scale factors are 1
    EXPECT_EQ(reading().plg.loadOffset.x, 0);
    // polyobj ignores the load scale.
    runStatements("polyobj 1 0x11 0 5 0");
    // The Y scale of 3 from the object statement must not linger, or this vertex would stand at
    // 15.
    EXPECT_EQ(roots()[0]->shape->reps->vertices[0].y, 5);
}

TEST_F(ObjectStatement, FixedOrParentInArgument13) {
    // The words x and none only fill arguments 11 and 12, and no map is called none. An unknown
    // parent does not stop the load: the object is made all the same and stays a root.
    runStatements("segment base 0 0 0 100 0 0\n"
                  "object tri 1 1 1 0 0 0 1 2 3 x none fixed\n"
                  "object tri 1 1 1 0 0 0 1 2 3 x none FIXED\n"
                  "object hung=three 1 1 1 0 0 0 1 2 3 x none BASE\n"
                  "object lost=tri 1 1 1 0 0 0 1 2 3 x none nosuch\n");
    Segment* base = findSegment("base");
    ASSERT_NE(base, nullptr);
    const std::vector<Segment*> hung = children(base);
    ASSERT_EQ(hung.size(), 3u);
    for (const Segment* s : hung) {
        EXPECT_EQ(s->name, "hung");
        expectPosition(s, 1, 2, 3); // placed after the attachment
    }
    // base, two fixed objects and the one whose parent is unknown.
    EXPECT_EQ(roots().size(), 4u);
    EXPECT_EQ(findSegment("lost")->parent, nullptr);
}

TEST_F(ObjectStatement, SurfaceMapChoice) {
    runStatements("surfacemap named 4\nsurfacemap current 4");
    SurfaceMap* named = findSurfaceMap("named");
    SurfaceMap* current = findSurfaceMap("current");
    ASSERT_NE(named, nullptr);
    // The map defined last is the current one, which sets it apart from the one chosen by name.
    ASSERT_EQ(scene().surfaces.currentSurfaceMap, current);
    struct Case {
        const char* line;
        SurfaceMap* expected; // nullptr: the Shape's own map
    };
    // The map named in argument 12 comes first, then the Shape's own, then the current one. An
    // unknown name counts as none given, so tri falls back to its own colours and idx, which has
    // none, to the current map.
    for (const Case& c : {
             Case{"object tri 1 1 1 0 0 0 0 0 0 x named", named}, // 12 arguments
             Case{"object idx 1 1 1 0 0 0 0 0 0 x NAMED fixed", named},
             Case{"object tri 1 1 1 0 0 0 0 0 0 x unknown", nullptr},
             Case{"object tri", nullptr},
             Case{"object idx 1 1 1 0 0 0 0 0 0 x unknown", current},
             Case{"object idx 1 1 1 0 0 0 0 0 0 x", current},
         }) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(runHandler(handleObject, c.line), (HandlerRun{0, 1}));
        const Segment* s = roots()[0];
        EXPECT_EQ(s->surfaceMap, c.expected ? c.expected : s->shape->surfaceMap);
        EXPECT_NE(s->surfaceMap, nullptr);
    }
    // An unknown name leaves no current map at all, so an object without colours of its own ends
    // up with none.
    runStatements("usemap nothing");
    ASSERT_EQ(runHandler(handleObject, "object idx"), (HandlerRun{0, 1}));
    EXPECT_EQ(roots()[0]->surfaceMap, nullptr);
}

TEST_F(ObjectStatement, AttachedObjectLosesItsOwnPlacement) {
    // Attaching sets the local Matrix back to the identity. A parent in argument 13 of object
    // differs, as there the placement is applied after the attachment.
    runStatements("object car=tri 1 1 1 0 90 0 1 2 3\nsegment garage\nattach car garage");
    Segment* car = findSegment("car");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->parent, findSegment("garage"));
    EXPECT_TRUE(isIdentity(car->local));
}

TEST_F(ObjectStatement, FailingLoadEndsTheFile) {
    // The polygon with no points in the second object ends the load, so the good third object is
    // not reached. The result is still 0, because the first object was made.
    dir.write("broken.plg",
              std::string(TRIANGLE) + "bad 3 1\n0 0 0\n1 0 0\n0 1 0\n0x11 0\n" + TRIANGLE);
    EXPECT_EQ(runHandler(handleObject, "object broken"), (HandlerRun{0, 1}));
    EXPECT_EQ(roots().size(), 1u);
}

TEST_F(ObjectStatement, ExhaustedStorageLeavesNoBrokenRecords) {
    // Every budget from none up until the whole world is built: a statement
    // may give up, but never crash, and what it made stays consistent.
    bool complete = false;
    for (long budget = 0; budget < 500 && !complete; ++budget) {
        SCOPED_TRACE(budget);
        startAfresh();
        runStatements("loadpath " + dir.root());
        scene().budget.remaining = budget;
        // The name red is not defined here, which leaves an empty colour entry but does not stop
        // the polygon from being made.
        runStatements("segment base\nobject a=three 1 1 1 0 0 0 0 0 0 x none base\n"
                      "polyobj2 3 0x11 0x22 0 0 0 1 0 0 0 1 0\npolyobj 2 red 1 1 1 2 2 2");
        scene().budget.remaining = -1;
        int withPolygons = 0;
        walkSegments(scene().world.rootSegments, [&](Segment* s) {
            if (!s->shape) return 0;
            for (const Rep* rep = s->shape->reps; rep; rep = rep->next) {
                EXPECT_GE(rep->vertexCount(), 1);
                // Polygons are linked by index into polygonStore and not by pointer, and
                // NO_POLYGON ends the list. Each point must in turn be a valid index into the
                // vertices of the same Rep.
                for (std::int32_t p = rep->polygons; p != NO_POLYGON;
                     p = rep->polygonStore[static_cast<std::size_t>(p)].next) {
                    for (std::int32_t i : polygonPoints(*rep, p)) EXPECT_LT(i, rep->vertexCount());
                    ++withPolygons;
                }
            }
            return 0;
        });
        Segment* base = findSegment("base");
        // Complete means three children under base, three roots (base and the two polygon objects)
        // and six polygons: one for each object of the file, two for polyobj2 and one for polyobj.
        complete = base && children(base).size() == 3 && roots().size() == 3 && withPolygons == 6;
    }
    EXPECT_TRUE(complete);
}

// Every budget from none until the statement completes: a record that
// cannot be made makes the handler give ERROR_NO_MEMORY, and an object
// whose PLG load ran out gives 0 for what it made before.
TEST_F(ObjectStatement, ExhaustedStorageGivesNoMemory) {
    struct Case {
        StatementHandler handler;
        const char* line;
        int segments; // when complete
    };
    for (const Case& c :
         {Case{handleObject, "object tri", 1}, Case{handleObject, "object three", 3},
          Case{handlePolyobj, "polyobj 3 0x11 0 0 0 1 0 0 0 1 0", 1},
          Case{handlePolyobj2, "polyobj2 3 0x11 0x22 0 0 0 1 0 0 0 1 0", 1},
          Case{handleSegment, "segment a=b 1 2 3", 1}}) {
        SCOPED_TRACE(c.line);
        bool complete = false, failed = false;
        for (long budget = 0; budget < 500 && !complete; ++budget) {
            SCOPED_TRACE(budget);
            startAfresh();
            // Segment b is made before the limit is set, so that "segment a=b" finds its parent in
            // every round.
            runStatements("loadpath " + dir.root() + "\nsegment b");
            scene().budget.remaining = budget;
            const HandlerRun run = runHandler(c.handler, c.line);
            scene().budget.remaining = -1;
            if (run.result == ERROR_NO_MEMORY) {
                failed = true;
                // Some Segments may already have been made when the storage ran out, but not more
                // than the full statement makes.
                EXPECT_LE(run.segments, c.segments);
            } else {
                EXPECT_EQ(run.result, 0);
                // A result of 0 is not enough: object three may give 0 after its first object
                // alone, and then the budget goes on rising.
                complete = run.segments == c.segments;
            }
        }
        EXPECT_TRUE(complete);
        // Shows that the limit was really hit, since a handler that ignored it would pass the
        // other checks.
        EXPECT_TRUE(failed);
    }
}

using Polyobj = CleanState;

TEST_F(Polyobj, OneSidedPolygon) {
    ASSERT_EQ(runHandler(handlePolyobj, "polyobj 3 0x1A05 0 0 0 1 0 0 0 1 0"), (HandlerRun{0, 1}));
    ASSERT_EQ(roots().size(), 1u);
    const Segment* s = roots()[0];
    EXPECT_EQ(s->name, "No Name");
    EXPECT_TRUE(isIdentity(s->local));
    const Shape& shape = *s->shape;
    ASSERT_NE(shape.reps, nullptr);
    const Rep& rep = *shape.reps;
    EXPECT_EQ(rep.next, nullptr);
    EXPECT_EQ(rep.vertexCount(), 3);
    EXPECT_EQ(int(rep.sorting), 0);
    EXPECT_TRUE(rep.vertexNormals.empty());
    EXPECT_EQ(rep.vertices[1].x, 1);
    EXPECT_EQ(rep.vertices[2].y, 1);
    ASSERT_EQ(rep.polygonStore.size(), 1u);
    // The points come back as a range of vertex indices, copied into a vector so that they can be
    // compared in order.
    const PolygonPoints points = polygonPoints(rep, rep.polygons);
    EXPECT_EQ(std::vector<std::int32_t>(points.begin(), points.end()),
              (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(rep.polygonStore[0].colorIndex, 0);
    EXPECT_EQ(computePolygonNormal(rep, 0).z, 1); // corner 0 of (0,0,0), (1,0,0), (0,1,0)
    ASSERT_NE(shape.surfaceMap, nullptr);
    EXPECT_EQ(s->surfaceMap, shape.surfaceMap);
    ASSERT_EQ(shape.surfaceMap->entryCount, 1);
    const Surface* colour = shape.surfaceMap->entries[0];
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(int(colour->type), 1);
    EXPECT_EQ(int(colour->hue), 10);
    EXPECT_EQ(int(colour->value), 5);
    EXPECT_EQ(shape.boundsMax.x, 1);
    // The triangle reaches from 0 to 1 in Y, so the middle of its bounds is 0.5, not the average
    // of its corners, which would be a third.
    EXPECT_EQ(shapeCenter(shape).y, 0.5f);
}

TEST_F(Polyobj, TwoSidedPolygonHasAReversedBackFace) {
    // Both faces use the same four vertices, so the back adds a polygon and a colour entry but no
    // points. The first colour is for the front, the second for the back.
    ASSERT_EQ(runHandler(handlePolyobj2, "polyobj2 4 0x1A05 11000 0 0 0 1 0 0 1 1 0 0 1 0"),
              (HandlerRun{0, 1}));
    const Shape& shape = *roots()[0]->shape;
    const Rep& rep = *shape.reps;
    EXPECT_EQ(rep.vertexCount(), 4);
    // The back face was added last, so it heads the list.
    std::vector<std::int32_t> list;
    // The list follows next and not the order of the store, so the face added last comes out
    // first.
    for (std::int32_t p = rep.polygons; p != NO_POLYGON;
         p = rep.polygonStore[static_cast<std::size_t>(p)].next)
        list.push_back(p);
    ASSERT_EQ(list.size(), 2u);
    const Polygon& back = rep.polygonStore[static_cast<std::size_t>(list[0])];
    const Polygon& front = rep.polygonStore[static_cast<std::size_t>(list[1])];
    const PolygonPoints b = polygonPoints(rep, list[0]);
    const PolygonPoints f = polygonPoints(rep, list[1]);
    EXPECT_EQ(std::vector<std::int32_t>(f.begin(), f.end()),
              (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(std::vector<std::int32_t>(b.begin(), b.end()),
              (std::vector<std::int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(front.colorIndex, 0);
    EXPECT_EQ(back.colorIndex, 1);
    EXPECT_EQ(computePolygonNormal(rep, list[1]).z, 1);
    EXPECT_EQ(computePolygonNormal(rep, list[0]).z, -1);
    ASSERT_EQ(shape.surfaceMap->entryCount, 2);
    EXPECT_EQ(int(shape.surfaceMap->entries[0]->hue), 10);
    const Surface* backColour = shape.surfaceMap->entries[1]; // 11000 is 0x2AF8
    EXPECT_EQ(int(backColour->type), 2);
    EXPECT_EQ(int(backColour->hue), 10);
    EXPECT_EQ(int(backColour->value), 0xF8);
}

TEST_F(Polyobj, ColourArgumentIsCodeOrSurfaceDefName) {
    // The second definition begins with a digit, so polyobj cannot reach it: "1red" is read as the
    // number 1.
    runStatements("surfacedef red 0x1C40\nsurfacedef 1red 0x1D40");
    Surface* red = findSurfaceDef("red");
    struct Case {
        const char* colour;
        bool made;            // a new Surface decoded from the argument
        const Surface* entry; // else this entry
        int type = 0, hue = 0, value = 0;
    };
    // A first character that is a digit makes the argument a number, in which 010 is octal 8 and
    // 0x11A05 counts as 0x1A05, its low 16 bits. Anything else is a name, and so "-1" and "+5" are
    // unknown names that leave the entry empty.
    for (const Case& c :
         {Case{"RED", false, red}, Case{"blue", false, nullptr}, Case{"-1", false, nullptr},
          Case{"+5", false, nullptr}, Case{"0x8003", true, nullptr, 8, 0, 3},
          Case{"010", true, nullptr, 0, 0, 8}, Case{"0x11A05", true, nullptr, 1, 10, 5},
          Case{"1red", true, nullptr, 0, 0, 1}}) {
        SCOPED_TRACE(c.colour);
        ASSERT_EQ(runHandler(handlePolyobj, std::string("polyobj 1 ") + c.colour + " 0 0 0"),
                  (HandlerRun{0, 1}));
        const Surface* entry = roots()[0]->shape->surfaceMap->entries[0];
        if (!c.made) {
            EXPECT_EQ(entry, c.entry);
            continue;
        }
        ASSERT_NE(entry, nullptr);
        // A new Surface goes to the head of the list, which tells it apart from one that existed
        // before.
        EXPECT_EQ(entry, scene().surfaces.allSurfaces);
        EXPECT_EQ(int(entry->type), c.type);
        EXPECT_EQ(int(entry->hue), c.hue);
        EXPECT_EQ(int(entry->value), c.value);
    }
}

TEST_F(Polyobj, MissingArgumentsAreEmptyColoursAndZeroCoordinates) {
    // Four coordinates are given for three vertices: the first gets 1, 2, 3, the second 4 for its
    // X, and the rest stay 0.
    ASSERT_EQ(runHandler(handlePolyobj2, "polyobj2 3 0x11 0x12 1 2 3 4"), (HandlerRun{0, 1}));
    const Shape& shape = *roots()[0]->shape;
    const Rep& rep = *shape.reps;
    ASSERT_EQ(rep.vertexCount(), 3);
    EXPECT_EQ(rep.vertices[0].z, 3);
    EXPECT_EQ(rep.vertices[1].x, 4);
    EXPECT_EQ(rep.vertices[1].y, 0);
    EXPECT_EQ(rep.vertices[2].x, 0);

    ASSERT_EQ(runHandler(handlePolyobj2, "polyobj2 2"), (HandlerRun{0, 1}));
    const Shape& bare = *roots()[0]->shape;
    EXPECT_EQ(bare.surfaceMap->entries[0], nullptr);
    EXPECT_EQ(bare.surfaceMap->entries[1], nullptr);
    EXPECT_EQ(bare.reps->vertices[1].x, 0);

    // Six vertices: the last gets one coordinate from the twentieth token.
    ASSERT_EQ(runHandler(handlePolyobj, "polyobj 6 1 0 0 0 1 1 1 2 2 2 3 3 3 4 4 4 5 5 5 6 6 6"),
              (HandlerRun{0, 1}));
    // Counting the statement word, the coordinates begin at token 4. Five vertices take tokens 4
    // to 18, the sixth gets its X and Y from 19 and 20, and its Z stays 0 because later tokens are
    // not read.
    const Rep& six = *roots()[0]->shape->reps;
    ASSERT_EQ(six.vertexCount(), 6);
    EXPECT_EQ(six.vertices[5].x, 5);
    EXPECT_EQ(six.vertices[5].y, 5);
    EXPECT_EQ(six.vertices[5].z, 0);
}

TEST_F(Polyobj, CountsThatNoLineCanHoldAreRefused) {
    // n is decimal, so 010 is ten.
    runStatements("polyobj 7 1 0 0 0\npolyobj 1000000 1\npolyobj 010 1\n"
                  "polyobj2 7 1 2 0 0 0\npolyobj2 2000000000 1 1");
    EXPECT_EQ(shapeCount(), 0);
    EXPECT_EQ(scene().world.rootSegments, nullptr);
    // The count is refused before a Segment is made, unlike a count below one, which leaves one
    // behind.
    EXPECT_EQ(runHandler(handlePolyobj, "polyobj 7 1"), (HandlerRun{ERROR_NO_RECORD, 0}));
}

TEST_F(Polyobj, CountBelowOneLeavesASegmentWithAnEmptyShape) {
    // The x is not a number and counts as 0, so it takes the same way as the first line.
    for (const char* line : {"polyobj 0 1", "polyobj -3 1 0 0 0", "polyobj x 1"}) {
        SCOPED_TRACE(line);
        // The Segment and its Shape are made before the count is refused, so both stay in the
        // scene, with no Rep and no map.
        EXPECT_EQ(runHandler(handlePolyobj, line), (HandlerRun{ERROR_NO_RECORD, 1}));
        const Segment* s = roots().at(0);
        ASSERT_NE(s->shape, nullptr);
        EXPECT_EQ(s->shape->reps, nullptr);
        EXPECT_EQ(s->surfaceMap, nullptr);
    }
}

using SegmentStatements = CleanState;

TEST_F(SegmentStatements, SegmentWithParentAndPlacement) {
    // Three angles come straight after the name and then three coordinates, with no scale as in
    // object. The unknown parent of loose leaves it a root, but its placement is still applied.
    runStatements(
        "segment base 0 0 0 5 6 7\nsegment arm=base 0 90 0\nsegment loose=nothing 1 2 3 4 5 6");
    Segment* base = findSegment("base");
    Segment* arm = findSegment("ARM");
    ASSERT_NE(base, nullptr);
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(base->shape, nullptr);
    expectPosition(base, 5, 6, 7);
    EXPECT_EQ(arm->parent, base);
    EXPECT_EQ(arm->name, "arm");
    expectAngles(arm, 0, 90, 0);
    expectPosition(arm, 0, 0, 0);
    EXPECT_NEAR(arm->local->rotation[2], 1, 1e-6); // Z turned towards X
    Segment* loose = findSegment("loose");
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->parent, nullptr);
    expectAngles(loose, 1, 2, 3);
    expectPosition(loose, 4, 5, 6);
}

TEST_F(SegmentStatements, ParentIsLookedUpBeforeTheNewName) {
    // If the new Segment were entered first, the lookup would find it and make it its own parent.
    // Looked up beforehand, the parent is the older a.
    runStatements("segment a\nsegment a=a");
    Segment* older = roots().at(0);
    ASSERT_EQ(roots().size(), 1u);
    const std::vector<Segment*> kids = children(older);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0]->name, "a");
}

// segment fails only when its Segment cannot be made; the statements on
// named Segments have nothing to report, found or not.
TEST_F(SegmentStatements, Results) {
    struct Case {
        StatementHandler handler;
        const char* line;
        HandlerRun run;
    };
    for (const Case& c :
         {Case{handleSegment, "segment p 1 2 3", {0, 1}},
          Case{handleSegment, "segment a=p", {0, 1}},
          Case{handleSegment, "segment b=nosuch", {0, 1}}, Case{handleAttach, "attach b p", {0, 0}},
          Case{handleAttach, "attach b nosuch", {0, 0}}, Case{handleAttach, "attach b", {0, 0}},
          Case{handleDetach, "detach a", {0, 0}}, Case{handleDetach, "detach nosuch", {0, 0}},
          Case{handlePosition, "position a 1 2 3", {0, 0}},
          Case{handlePosition, "position nosuch 1 2 3", {0, 0}},
          Case{handleRotate, "rotate a 1 2 3", {0, 0}},
          Case{handleRotate, "rotate nosuch", {0, 0}}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runHandler(c.handler, c.line), c.run);
    }
    // The later attach statements with an unknown or missing parent left b where it was.
    EXPECT_EQ(findSegment("b")->parent, findSegment("p"));
    // With no storage left even a plain Segment cannot be made, and its name must not be found
    // afterwards either.
    scene().budget.remaining = 0;
    EXPECT_EQ(runHandler(handleSegment, "segment c"), (HandlerRun{ERROR_NO_MEMORY, 0}));
    EXPECT_EQ(findSegment("c"), nullptr);
}

TEST_F(SegmentStatements, AttachAndDetach) {
    runStatements("segment p\nsegment a 0 0 0 1 2 3\nsegment b\nattach a p\nattach b p\n"
                  "attach b\nattach b nosuch\nattach nosuch p");
    Segment* p = findSegment("p");
    Segment* a = findSegment("a");
    Segment* b = findSegment("b");
    // Attaching puts a Segment at the front, so b, attached last, comes first. The three faulty
    // attach statements after that change nothing.
    EXPECT_EQ(children(p), (std::vector<Segment*>{b, a}));
    EXPECT_TRUE(isIdentity(a->local)); // its position went with the attachment
    // The position is set again so that the detach has something to clear.
    runStatements("position a 1 2 3\ndetach a\ndetach nosuch\ndetach b");
    EXPECT_TRUE(p->firstChild == nullptr);
    EXPECT_TRUE(isIdentity(a->local));
    // Each detached Segment goes to the front of the roots: first a, then b before it, with p
    // behind both.
    EXPECT_EQ(roots(), (std::vector<Segment*>{b, a, p}));
}

TEST_F(SegmentStatements, PositionAndRotate) {
    runStatements("segment s 0 0 0 1 2 3\nposition s 7\n");
    Segment* s = findSegment("s");
    // A missing coordinate is 0 and does not keep its old value, so Y and Z lose the 2 and 3 given
    // at the start.
    expectPosition(s, 7, 0, 0);
    runStatements("position s");
    expectPosition(s, 0, 0, 0);
    runStatements("position s 4 5 6\nrotate s 10 20 30\nrotate s 10 20 30");
    expectAngles(s, 10, 20, 30); // replaced, not added
    // Turning leaves the position as it was, and positioning in turn keeps the rotation.
    expectPosition(s, 4, 5, 6);
    runStatements("rotate s 0 0 45\nrotate nosuch 1 2 3\nposition nosuch 1 2 3");
    expectAngles(s, 0, 0, 45);
    runStatements("rotate s");
    // Without angles the rotation goes back to that of a fresh Matrix, compared exactly, as zero
    // angles leave no rounding behind.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s->local->rotation[i], Matrix{}.rotation[i]);
}

} // namespace
