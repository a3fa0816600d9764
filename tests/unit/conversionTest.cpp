// Conversions side by side: each world's state is its own, so two worlds
// converted at once on two threads give what each gives alone, and a
// conversion after another starts from the defaults.
#include <memory>
#include <string>
#include <thread>

#include "testSupport.h"

namespace {

using ConversionTest = CleanState;

// A cube of eight vertices whose six faces take four colours.
constexpr std::string_view CUBE_PLG = "cube 8 6\n"
                                      "-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n"
                                      "-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
                                      "0x1A05 4 0 1 2 3\n0x1A05 4 4 5 6 7\n"
                                      "shaded_3_200 4 0 1 5 4\nmetal_2_9 4 2 3 7 6\n"
                                      "0x2F10 4 0 3 7 4\n0x2F10 4 1 2 6 5\n";

// The first world reads with warnings and a small storage budget: it
// names its files in other letter case through a LoadPath, names a file
// that is missing and a keyword that is not one, and runs out of storage
// part of the way.
void writeWarnedWorld(const TempDir& dir) {
    dir.write("a/shapes/CUBE.PLG", CUBE_PLG);
    dir.write("a/a.wld", "loadpath shapes\n"
                         "ambient 40\n"
                         "worldscale 2\n"
                         "object Cube.plg 2 2 2\n"
                         "object missing\n"
                         "frobnicate 1\n"
                         "surfacemap m 4\n"
                         "surface m 1 0x1A05\n"
                         "usemap m\n"
                         "object cube 1 1 1 10 0 0\n"
                         "camera 0 0 0 0 0 0\n"
                         "object cube 1 1 1 20 0 0\n"
                         "object cube 1 1 1 30 0 0\n"
                         "object cube 1 1 1 40 0 0\n");
}

// The second world reads its meshes on several threads: a PLG file of two
// levels of detail, the second announced by a "##MULTI" line among the
// first one's vertex lines (a helper thread reads it), and an included
// world beside it.
void writeThreadedWorld(const TempDir& dir) {
    std::string multi = "##MULTI\nnear 8 6 100\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n"
                        "##MULTI\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
                        "0x1A05 4 0 1 2 3\n0x1A05 4 4 5 6 7\n"
                        "shaded_3_200 4 0 1 5 4\nmetal_2_9 4 2 3 7 6\n"
                        "0x2F10 4 0 3 7 4\n0x2F10 4 1 2 6 5\n";
    multi += "far 4 2 10\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0x3A07 3 0 1 2\nglass_5_3 3 0 2 3\n";
    dir.write("b/lod.plg", multi);
    dir.write("b/rest.wld", "light 10 20 30\nobject lod 1 1 1 0 5 0\n");
    dir.write("b/b.wld", "skycolor 9\n"
                         "object lod 3 3 3\n"
                         "include rest.wld\n"
                         "camera 1 2 3 10 20 30\n");
}

struct WorldRun {
    std::string world;
    bool warned = false;
    long budget = -1;
};

RunResult convertAlone(const WorldRun& run) {
    auto conversion = std::make_unique<Conversion>();
    conversion->scene.budget.remaining = run.budget;
    // Every mesh, however small, is read by the threads of -j.
    conversion->reading.plg.parallelMinLines = 1;
    if (run.warned) return convertIn(*conversion, {"-w", "-j", "4", run.world.c_str()});
    return convertIn(*conversion, {"-j", "4", run.world.c_str()});
}

void expectSame(const RunResult& got, const RunResult& alone) {
    EXPECT_EQ(got.status, alone.status);
    EXPECT_EQ(got.out, alone.out);
    EXPECT_EQ(got.err, alone.err);
}

} // namespace

TEST_F(ConversionTest, TwoWorldsOnTwoThreadsGiveWhatEachGivesAlone) {
    TempDir dir;
    writeWarnedWorld(dir);
    writeThreadedWorld(dir);
    const WorldRun warned{dir.path("a/a.wld"), true, 40};
    const WorldRun threaded{dir.path("b/b.wld"), false, -1};
    const RunResult warnedAlone = convertAlone(warned);
    const RunResult threadedAlone = convertAlone(threaded);
    // Each run did what it is here for.
    EXPECT_EQ(warnedAlone.status, 0);
    EXPECT_NE(warnedAlone.err.find("unknown keyword 'frobnicate'"), std::string::npos);
    EXPECT_NE(warnedAlone.err.find("cannot open 'missing'"), std::string::npos);
    EXPECT_NE(warnedAlone.err.find("storage ran out"), std::string::npos);
    EXPECT_NE(warnedAlone.out.find("IndexedFaceSet"), std::string::npos) << "no cube was read";
    EXPECT_EQ(threadedAlone.status, 0);
    EXPECT_EQ(threadedAlone.err, "");
    EXPECT_NE(threadedAlone.out.find("LOD"), std::string::npos) << "one level of detail only";
    // And both at once, again and again, each equal to itself alone.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        RunResult warnedBeside, threadedBeside;
        std::thread first([&] { warnedBeside = convertAlone(warned); });
        std::thread second([&] { threadedBeside = convertAlone(threaded); });
        first.join();
        second.join();
        expectSame(warnedBeside, warnedAlone);
        expectSame(threadedBeside, threadedAlone);
    }
}

TEST_F(ConversionTest, AConversionAfterAnotherStartsFromTheDefaults) {
    TempDir dir;
    InFolder here(dir.root());
    dir.write("cube.plg", CUBE_PLG);
    dir.write("sub/cube.plg", "other 3 1\n0 0 0\n5 0 0\n0 5 0\n0x1A05 3 0 1 2\n");
    dir.write("full.pal", std::string(1280, '\x11'));
    dir.write("robot.fig", "{ plgfile = cube 1 1 1 }\n");
    // Uses what the busy world changes: the LoadPath, the camera's yon,
    // the scales of an object and of a figure, the current surface map, the
    // palette, the sky and the ambient light.
    dir.write("plain.wld", "camera 0 0 -10 0 0 0\n"
                           "object cube\n"
                           "figure r=robot\n"
                           "light 1 2 3\n");
    dir.write("busy.wld", "loadpath sub\n"
                          "yon 50\n"
                          "hither 2\n"
                          "ambient 10\n"
                          "worldscale 3\n"
                          "skycolor 7\n"
                          "groundcolor 4\n"
                          "palette full.pal\n"
                          "flymode 0\n"
                          "surfacemap m 2\n"
                          "surface m 1 0x1A05\n"
                          "usemap m\n"
                          "title busy\n"
                          "object cube 4 4 4\n"
                          "figure r=robot 2 2 2\n"
                          "camera 1 1 1 0 0 0\n"
                          "unknown statement\n");
    for (const char* flags : {"-b", "-w"}) {
        SCOPED_TRACE(flags);
        const RunResult first = convert({flags, "plain.wld"});
        EXPECT_EQ(convert({"-w", "busy.wld"}).status, 0);
        expectSame(convert({flags, "plain.wld"}), first);
    }
}
