// World-file lines, tokens, keywords, the settings statements, include and
// loadpath.
#include <cstring>
#include <random>
#include <string>

#include "readers/files.h"
#include "readers/numbers.h"
#include "readers/statements.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/surface.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

using WorldReaderTest = CleanState;

// Writes the text to a file and reads it from there, so the tests go through the same opening and
// line reading as a real world file. The text is a string_view, so NUL bytes in it reach the file.
// A failed ASSERT here leaves only this helper; the calling test runs on.
void readWorldText(const TempDir& dir, std::string_view text, const char* name = "w.wld") {
    dir.write(name, text);
    std::FILE* f = openInputFile(dir.path(name).c_str());
    ASSERT_NE(f, nullptr);
    readWorldFile(f);
    std::fclose(f);
}

} // namespace

// parseInteger takes its base from the prefix, as C literals do, while parseDecimal stays at base
// 10. So "010" is 8 for one and 10 for the other, and "0x10" is 16 or 0, since the decimal reading
// stops at the x.
TEST(NumberConversions, AsTheCLibraryReadsThem) {
    struct IntCase {
        const char* text;
        long integer, decimal;
    };
    // Both readings skip leading blanks, stop at the first character that does not fit and give 0
    // when no digit was found. A value too large for a long ends at LONG_MAX and does not wrap.
    // The last case needs a 64-bit long.
    for (const IntCase c :
         {IntCase{"010", 8, 10}, IntCase{"0x10", 16, 0}, IntCase{"0X1f", 31, 0},
          IntCase{"  -12abc", -12, -12}, IntCase{"+7", 7, 7}, IntCase{"abc", 0, 0},
          IntCase{"", 0, 0}, IntCase{"99999999999999999999", LONG_MAX, LONG_MAX},
          IntCase{"0x1FFFFFFFF", 0x1FFFFFFFFL, 0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseInteger(c.text), c.integer);
        EXPECT_EQ(parseDecimal(c.text), c.decimal);
    }
    // toInt keeps the low 32 bits: 0x1FFFFFFFF leaves 32 one bits, which is -1 as an int, and
    // 0x100000000 leaves only zeros.
    EXPECT_EQ(toInt(0x1FFFFFFFFL), -1);
    EXPECT_EQ(toInt(0x100000000L), 0);
    EXPECT_EQ(parseFloat("2.5abc"), 2.5);
    EXPECT_EQ(parseFloat("abc"), 0.0);
    EXPECT_EQ(parseFloat(" -1e2"), -100.0);
    EXPECT_TRUE(std::isinf(parseFloat("1e999")));
}

TEST(SplitLine, SeparatorsCommentsAndTheTokenLimit) {
    std::array<char*, MAX_TOKENS> tokens{};
    // A run of separators counts as one, so ",," gives no empty token, and the '#' ends the line
    // together with the comma and the word behind it.
    char line[] = "  worldscale,,2.5\t, x#comment, more";
    ASSERT_EQ(splitLine(line, " \t,", tokens), 3);
    EXPECT_STREQ(tokens[0], "worldscale");
    EXPECT_STREQ(tokens[1], "2.5");
    EXPECT_STREQ(tokens[2], "x");
    // The '#' needs no separator before it: it ends the token it stands in, so "ab" is kept and
    // both "cd" and "ef" are gone.
    char hash[] = "ab#cd ef";
    ASSERT_EQ(splitLine(hash, " \t,", tokens), 1);
    EXPECT_STREQ(tokens[0], "ab");
    char empty[] = " ,\t, ";
    EXPECT_EQ(splitLine(empty, " \t,", tokens), 0);
    // Tokens beyond the twentieth are dropped.
    std::string many;
    // The tokens are t0 to t24. The count returned is 20 and not 25, so a caller may use it as the
    // bound for its array.
    for (int i = 0; i < 25; ++i) many += "t" + std::to_string(i) + " ";
    ASSERT_EQ(splitLine(many.data(), " \t,", tokens), 20);
    EXPECT_STREQ(tokens[19], "t19");
}

TEST_F(WorldReaderTest, SettingsStatements) {
    struct Case {
        const char* lines;
        float ambient, worldScale;
    };
    // Ambient is given in steps of 1/128: 64 gives 0.5 and 32.5 gives 0.25390625. A missing
    // argument gives 0.5, the same as a fresh world has, but "x" is an argument that reads as 0.
    // Keywords match in either case, and a comma separates as well as a space.
    for (const Case c : {Case{"AMBIENT 64 # half", 0.5f, 1.0f}, Case{"ambient 128", 1.0f, 1.0f},
                         Case{"ambient 0", 0.0f, 1.0f}, Case{"ambient 32.5", 0.25390625f, 1.0f},
                         Case{"ambient", 0.5f, 1.0f}, Case{"ambient x", 0.0f, 1.0f},
                         Case{"worldscale,2.5", 0.5f, 2.5f}, Case{"WorldScale 2000", 0.5f, 2000.0f},
                         Case{"nonsense 3\nhither 3\nversion 2", 0.5f, 1.0f}}) {
        SCOPED_TRACE(c.lines);
        startAfresh();
        runStatements(c.lines);
        EXPECT_EQ(scene().world.ambient, c.ambient);
        EXPECT_EQ(scene().world.worldScale, c.worldScale);
    }
    startAfresh();
    // skycolor and screencolor set the same entry, backdropColors[1], so the later 9 replaces the
    // 5; groundcolor sets entry 0 and takes hexadecimal. In the same way stepsize, below, is a
    // second keyword for spacestep.
    runStatements("spacestep 7\nanglestep 2.5\nskycolor 5\nscreencolor 9\ngroundcolor 0x20");
    EXPECT_EQ(scene().world.spaceStep, 7.0f);
    EXPECT_EQ(scene().world.angleStep, 2.5f);
    EXPECT_EQ(scene().world.backdropColors[1], 9);
    EXPECT_EQ(scene().world.backdropColors[0], 32);
    runStatements("stepsize 3\nscreencolor 0x1FFFFFFFF");
    EXPECT_EQ(scene().world.spaceStep, 3.0f);
    EXPECT_EQ(scene().world.backdropColors[1], -1); // the low 32 bits, as a C cast to int
}

// The settings statements, include and palette have nothing to report,
// not even a file that cannot be opened or a path refused.
TEST_F(WorldReaderTest, SettingsStatementsGiveZero) {
    TempDir dir;
    dir.write("inner.wld", "segment inner\nobject missing\n");
    dir.write("short.pal", "abc");
    // The segments field is what one run of the handler adds, not the total: the cases share one
    // state, and those after the include expect 0 although "inner" is still there.
    struct Case {
        StatementHandler handler;
        const char* line;
        int segments;
    };
    // These strings are named variables because Case holds only pointers into them; built inside
    // the list from temporaries, they would be gone before the loop body reads them.
    const std::string include = "include " + dir.path("inner.wld");
    const std::string palette = "palette " + dir.path("short.pal");
    const std::string longPath = "loadpath " + std::string(200, 'p');
    for (const Case& c : {Case{handleNothing, "hither 3", 0},
                          Case{handleNothing, "version 2", 0},
                          Case{handleYon, "yon 500", 0},
                          Case{handleAmbient, "ambient 64", 0},
                          Case{handleInclude, include.c_str(), 1},
                          Case{handleInclude, "include nosuch.wld", 0},
                          Case{handleLoadpath, longPath.c_str(), 0},
                          Case{handleLoadpath, "loadpath models", 0},
                          Case{handleAnglestep, "anglestep 2", 0},
                          Case{handleSpacestep, "stepsize 3", 0},
                          Case{handleFlymode, "flymode 1", 0},
                          Case{handleScreencolor, "skycolor 300", 0},
                          Case{handleScreenclear, "screenclear 0", 0},
                          Case{handleGroundcolor, "groundcolor 5", 0},
                          Case{handlePalette, palette.c_str(), 0},
                          Case{handlePalette, "palette nosuch", 0},
                          Case{handleOptions, "options H", 0},
                          Case{handleTitle, "title memory", 0},
                          Case{handleTitle, "title My world", 0},
                          Case{handleWorldscale, "worldscale 2", 0}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runHandler(c.handler, c.line), (HandlerRun{0, c.segments}));
    }
    EXPECT_NE(findSegment("inner"), nullptr);
    // "title memory" ran before "title My world", yet the latter stands first: a title of that one
    // word is not kept as a line.
    EXPECT_EQ(reading().world.titleLines[0], "title My world");
}

TEST_F(WorldReaderTest, FlagStatements) {
    struct Case {
        const char* line;
        std::uint16_t mask;
        bool set;
    };
    // A number sets its flag when its low 32 bits are not zero, so octal 010 sets it and
    // 0x100000000 clears it. The letters of options apply from left to right: "Hh" ends cleared,
    // and "hxH" passes over the x and ends set. Only the first argument counts, so the H of "h H"
    // has no effect.
    for (const Case c :
         {Case{"flymode 0", WORLD_FLY_MODE, false}, Case{"flymode 0x1", WORLD_FLY_MODE, true},
          Case{"flymode 010", WORLD_FLY_MODE, true}, Case{"flymode 2", WORLD_FLY_MODE, true},
          Case{"flymode 0x100000000", WORLD_FLY_MODE, false},
          Case{"screenclear 0", WORLD_SCREEN_CLEAR, false},
          Case{"screenclear 5", WORLD_SCREEN_CLEAR, true},
          Case{"options Hh", WORLD_OPTION_H, false}, Case{"options hxH", WORLD_OPTION_H, true},
          Case{"options h H", WORLD_OPTION_H, false}}) {
        SCOPED_TRACE(c.line);
        startAfresh();
        // Starting with all three flags set makes the cases that expect false meaningful: the
        // statement itself must have cleared the flag.
        runStatements("flymode 1\nscreenclear 1\noptions H"); // all three set first
        runStatements(c.line);
        EXPECT_EQ((scene().world.worldFlags & c.mask) != 0, c.set);
    }
}

// A title is taken from the line as written, before comments and separators are dealt with, so its
// '#' and its own keyword stay in the text.
TEST_F(WorldReaderTest, TitleKeepsTheWholeLineCut) {
    runStatements("title Memory\ntitle My world # with a comment");
    ASSERT_EQ(reading().world.titleLineCount, 1u);
    EXPECT_EQ(reading().world.titleLines[0], "title My world # with a comment");
    const std::string longTitle = "TITLE " + std::string(100, 'x');
    runStatements(longTitle);
    // The cut at 79 characters counts the keyword too: the six of "TITLE " and then 73 of the 100
    // x's.
    EXPECT_EQ(reading().world.titleLines[1], longTitle.substr(0, 79));
    // Two titles are held already, so t0 goes to index 2 and t17 to index 19, the last place. The
    // titles t18 to t29 are dropped; they do not push out older ones.
    for (int i = 0; i < 30; ++i) runStatements("title t" + std::to_string(i));
    EXPECT_EQ(reading().world.titleLineCount, 20u);
    EXPECT_EQ(reading().world.titleLines[19], "title t17");
}

TEST_F(WorldReaderTest, YonChangesTheDefaultAndTheLastCamera) {
    runStatements("yon 500");
    EXPECT_EQ(reading().world.defaultYon, 500.0f);
    // The yon statement works both ways: it changes camera a, made before it, and it is the value
    // that camera b, made after it, starts with. The hither statement has no such effect, so a
    // keeps 10.
    runStatements("hither 3\ncamera a\nyon 800");
    Camera* a = findCamera("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->hither, 10.0f);
    EXPECT_EQ(a->yon, 800.0f);
    runStatements("camera b");
    EXPECT_EQ(findCamera("b")->yon, 800.0f);
    // Distances given in the camera statement itself win over the default: here the eighth
    // argument is hither and the ninth is yon.
    runStatements("camera c 0 0 0 0 0 0 2 1 300");
    EXPECT_EQ(findCamera("c")->yon, 300.0f);
    EXPECT_EQ(findCamera("c")->hither, 1.0f);
}

TEST_F(WorldReaderTest, TextModeLines) {
    TempDir dir;
    // Carriage returns are dropped wherever they stand; Ctrl-Z ends the file.
    readWorldText(dir, "amb\rient 32\r\nworldscale 4\r\n\x1aworldscale 9\nambient 0\n");
    // "amb\rient 32" is read as "ambient 32", and 32/128 is 0.25. Had reading gone on past the
    // Ctrl-Z, ambient would be 0 and the world scale 9.
    EXPECT_EQ(scene().world.ambient, 0.25f);
    EXPECT_EQ(scene().world.worldScale, 4.0f);
    // A NUL ends the text of its line; the next line is read as usual. The
    // last line needs no line feed.
    startAfresh();
    // The length must be given, as a string made from the bare literal would end at the NUL. It is
    // 10 + 1 + 13 + 1 + 11 = 36 bytes: the text before the NUL, the NUL, the rest of that line,
    // the line feed and the last line.
    readWorldText(dir, std::string("ambient 32\0 worldscale 3\nspacestep 6", 36));
    EXPECT_EQ(scene().world.ambient, 0.25f);
    EXPECT_EQ(scene().world.worldScale, 1.0f);
    EXPECT_EQ(scene().world.spaceStep, 6.0f);
}

TEST_F(WorldReaderTest, LongLinesAreReadIn255CharacterPieces) {
    TempDir dir;
    // 300 characters: a statement of the first 255, then one of the other 45.
    std::string line = "ambient 32";
    // The padding puts "worldscale" at index 255, exactly where the second piece begins. One space
    // fewer and its first letter would fall into the first piece.
    line.resize(255, ' ');
    line += "worldscale 3";
    line.resize(300, ' ');
    readWorldText(dir, line + "\n");
    EXPECT_EQ(scene().world.ambient, 0.25f);
    EXPECT_EQ(scene().world.worldScale, 3.0f);
    // A line of 100,000 characters with no line feed at all.
    startAfresh();
    std::string huge(100000, 'q');
    // Index 25500 is the start of the 101st piece, so the keyword stands first in it. The space
    // after the 9 keeps the following q's from joining the number.
    huge.replace(255 * 100, 12, "spacestep 9 ");
    readWorldText(dir, huge);
    EXPECT_EQ(scene().world.spaceStep, 9.0f);
}

// Random statements of every keyword, with arguments of random bytes among
// numbers and names: each world converts whole, with warnings or without,
// to the same scene, and the VRML it gives opens every node it closes.
TEST_F(WorldReaderTest, RandomStatementsConvertToAWholeScene) {
    TempDir dir;
    InFolder here(dir.root());
    dir.write("cube.plg", "cube 4 2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0x1A05 3 0 1 2\n0x11 3 0 2 3\n");
    dir.write("fig.fig", "{ name = a; plgfile = cube 1 1 1 { name = b; } }\n");
    const char* const keywords[] = {
        "object",  "polyobj",    "polyobj2",   "camera",      "yon",         "light",
        "ambient", "include",    "loadpath",   "spacestep",   "flymode",     "skycolor",
        "palette", "surfacedef", "surfacemap", "surface",     "usemap",      "attach",
        "detach",  "attachview", "position",   "rotate",      "segment",     "figure",
        "options", "title",      "worldscale", "groundcolor", "screenclear", "nonsense"};
    const char* const words[] = {"cube", "fig",    "a",   "b",   "s=cube", "a.b",  "0", "1",
                                 "-2.5", "0x1A05", "1e9", "nan", "w.wld",  "base", "s"};
    // A fixed seed repeats the same worlds on each run, so a failing round can be run again. The
    // standard leaves the distribution's method open, so another standard library may give other
    // worlds.
    std::mt19937 random(7);
    // Gives an index from 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::string text = "nonsense 1\n";
        for (int line = 0; line < 200; ++line) {
            text += keywords[pick(std::size(keywords))];
            for (std::size_t n = pick(12); n > 0; --n) {
                text += ' ';
                // About a quarter of the arguments are one to six random bytes. Among these may be
                // a '#', a line feed that splits the statement, or a 0x1A that ends the world
                // there.
                if (pick(4) == 0)
                    for (std::size_t k = pick(6) + 1; k > 0; --k)
                        text += static_cast<char>(random());
                else
                    text += words[pick(std::size(words))];
            }
            text += '\n';
        }
        dir.write("w.wld", text);
        const RunResult plain = convert({"w.wld"});
        const RunResult warned = convert({"-w", "w.wld"});
        ASSERT_EQ(plain.status, 0);
        ASSERT_EQ(warned.status, 0);
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(warned.out, plain.out);
        ASSERT_TRUE(plain.out.starts_with("#VRML V1.0 ascii\n"));
        long depth = 0;
        for (const char c : plain.out) {
            // Checking the depth at each character finds a brace closed before it was opened,
            // which a comparison of the totals alone would miss; the check for 0 after the loop
            // finds those left open.
            depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            ASSERT_GE(depth, 0);
        }
        EXPECT_EQ(depth, 0);
        // What the reading passes over is told of, and summed up last.
        EXPECT_TRUE(warned.err.starts_with("w.wld:1: warning: unknown keyword 'nonsense'"));
        // The line feed in the searched text demands that the summary begins a line of its own,
        // after the warnings.
        EXPECT_NE(warned.err.find("\nquendarl: "), std::string::npos);
    }
}

TEST_F(WorldReaderTest, ResolvePathJoinsWithTheLoadPath) {
    // With no LoadPath the name comes back as it is. With one, it is put before the name and a
    // slash, except when the name is empty or begins with '/' or '\'. A drive letter does not
    // count as absolute, and the slash is added even after a LoadPath that ends in one.
    EXPECT_STREQ(resolvePath("room"), "room");
    runStatements("loadpath models");
    EXPECT_STREQ(resolvePath("room"), "models/room");
    EXPECT_STREQ(resolvePath("/abs/room"), "/abs/room");
    EXPECT_STREQ(resolvePath("\\room"), "\\room");
    EXPECT_STREQ(resolvePath(""), "");
    runStatements("loadpath models/");
    EXPECT_STREQ(resolvePath("c:room"), "models//c:room");
    // Names over 99 characters are refused, and so is such a LoadPath.
    EXPECT_EQ(resolvePath(std::string(95, 'n')), nullptr);
    // The limit is for the joined path: "models/" and the added slash take 8 characters, so 91
    // more make exactly 99 and fit, while 95 make 103. The refused LoadPath below leaves the
    // earlier one in force.
    EXPECT_NE(resolvePath(std::string(91, 'n')), nullptr);
    runStatements("loadpath " + std::string(100, 'p'));
    EXPECT_EQ(loadPath(), "models/");
}

TEST_F(WorldReaderTest, IncludeReadsThroughTheLoadPath) {
    TempDir dir;
    dir.write("parts/room.wld", "worldscale 7\ncamera 1\n");
    // The include that cannot be found is passed over and the statement after it still runs, which
    // the ambient of 0 shows.
    readWorldText(dir, "loadpath " + dir.path("parts") +
                           "\ninclude room.wld\ninclude missing.wld\nambient 0\n");
    EXPECT_EQ(scene().world.worldScale, 7.0f);
    EXPECT_EQ(scene().world.ambient, 0.0f);
    EXPECT_EQ(scene().world.currentCamera, findCamera("1"));
}

TEST_F(WorldReaderTest, IncludeNestingIsBounded) {
    TempDir dir;
    // A file that includes itself: read at the top and at 16 nested levels.
    readWorldText(dir, "camera c\ninclude " + dir.path("self.wld") + "\n", "self.wld");
    // Each reading of the file makes one camera before it includes again, so the camera count is
    // the number of readings.
    EXPECT_EQ(cameraCount(), 1 + MAX_INCLUDE_DEPTH);
    // A cycle of two files ends the same way.
    startAfresh();
    // a.wld must exist before b.wld is read, because the reading opens it. The two files take
    // turns, and the bound holds for the depth of the whole chain, not for each file.
    dir.write("a.wld", "camera a\ninclude " + dir.path("b.wld") + "\n");
    readWorldText(dir, "camera b\ninclude " + dir.path("a.wld") + "\n", "b.wld");
    EXPECT_EQ(cameraCount(), 1 + MAX_INCLUDE_DEPTH);
}

// The driver learns whether the reading ran out of storage anywhere: a
// world that fits never does, a statement without room does.
TEST_F(WorldReaderTest, RunningOutOfStorageIsKnownAfterTheReading) {
    TempDir dir;
    dir.write("tri.plg", "tri 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2\n");
    dir.write("fig.fig", "plgfile = tri.plg; name = a; { plgfile = tri.plg; plgfile = tri.plg; }");
    // The included file does not exist, on purpose: a file that cannot be opened must not count as
    // storage that ran out.
    readWorldText(dir, "loadpath " + dir.root() +
                           "\nsurfacemap m 4\nsurfacemap m 4\nobject tri\nfigure f=fig\n"
                           "segment s=f.a\npolyobj 3 0x11 0 0 0 1 0 0 0 1 0\nlight 1 2 3\n"
                           "camera 1\nusemap m\ninclude none.wld\ntitle a title\n");
    EXPECT_FALSE(scene().storage.exhausted);
    // A budget of 0 makes the next statement that needs storage fail, and -1 lifts the limit
    // again. The exhausted mark outlasts that, so it can still be asked for at the end.
    scene().budget.remaining = 0;
    runStatements("segment b\n");
    scene().budget.remaining = -1;
    EXPECT_EQ(findSegment("b"), nullptr);
    EXPECT_TRUE(scene().storage.exhausted);
}

TEST_F(WorldReaderTest, TheCameraNamedOneBecomesCurrentAtTheEnd) {
    TempDir dir;
    // The camera named 1 stands between two others, so neither the first nor the last made would
    // pass. Without such a camera the first one made is current.
    readWorldText(dir, "camera top\ncamera 1\ncamera side\n");
    EXPECT_EQ(scene().world.currentCamera, findCamera("1"));
    startAfresh();
    readWorldText(dir, "camera top\ncamera side\n");
    EXPECT_EQ(scene().world.currentCamera, findCamera("top"));

    // Through includes: the newest camera named 1 of the whole run, whichever
    // file made it.
    for (int k = 0; k < 3; ++k)
        dir.write("part" + std::to_string(k) + ".wld",
                  "camera side\ncamera 1 " + std::to_string(k) + "\ncamera back\n");
    dir.write("none.wld", "camera low\n");
    const std::string parts = "include " + dir.path("part0.wld") + "\ninclude " +
                              dir.path("part1.wld") + "\ninclude " + dir.path("none.wld") + "\n";
    startAfresh();
    // The first argument of a camera is its x, so part k's camera stands at x = k. part1.wld is
    // read after part0.wld, hence the expected 1; the end of none.wld, which has no camera named
    // 1, does not change the choice.
    readWorldText(dir, "camera top\n" + parts);
    ASSERT_NE(scene().world.currentCamera, nullptr);
    EXPECT_EQ(scene().world.currentCamera->name, "1");
    EXPECT_EQ(scene().world.currentCamera->segment->local->translation.x, 1.0f);
    startAfresh();
    // Here the outer file makes a newer camera 1 after its includes, so x is 7.
    readWorldText(dir, parts + "camera 1 7\ninclude " + dir.path("none.wld") + "\n");
    EXPECT_EQ(scene().world.currentCamera->segment->local->translation.x, 7.0f);
    startAfresh();
    // With no camera named 1 anywhere, the first one made counts across files too: "low" comes
    // from the include, before "top".
    readWorldText(dir, "include " + dir.path("none.wld") + "\ncamera top\n");
    EXPECT_EQ(scene().world.currentCamera, findCamera("low"));
}

TEST_F(WorldReaderTest, CommandLine) {
    TempDir dir;
    dir.write("w.wld", "");
    const std::string world = dir.path("w.wld");
    const RunResult plain = convert({world.c_str()});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(plain.out.find("# Converted from '" + world + "' by QUENDARL\n"), std::string::npos);
    startAfresh();
    const RunResult background = convert({"-background", world.c_str()});
    EXPECT_NE(background.out.find(
                  "\tBackgroundColor {\n\t\tfields [ SFColor rgb ]\n\t\trgb 0.359375 0.171875 "
                  "0.171875\n\t\t}\n\n"),
              std::string::npos);
    startAfresh();
    // The exit status tells the failures apart: 1 for a wrong command line, 2 for a world that
    // cannot be opened. In both cases the output stays empty and the message goes to the error
    // stream.
    const RunResult none = convert({});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Usage: QUENDARL infile\n");
    EXPECT_EQ(none.out, "");
    startAfresh();
    // A folder cannot be read as a world file.
    const RunResult folder = convert({dir.root().c_str()});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.err, "Could not open '" + dir.root() + "'\n");
    EXPECT_EQ(folder.out, "");
}

TEST_F(WorldReaderTest, SurfaceMapsHoldAtMost1024Entries) {
    // The size asked for is cut to 1024 and the map is still made. Entry 1023 is the last and
    // takes the surface; 1024 is outside, so its statement changes nothing and mapEntry gives
    // null. An entry inside the map that was not set gives the default surface.
    runStatements(
        "surfacedef red 0x1108\nsurfacemap huge 2000000000\nsurface 1023 red\nsurface 1024 red");
    const SurfaceMap* map = scene().surfaces.currentSurfaceMap;
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->entryCount, 1024);
    EXPECT_EQ(mapEntry(map, 1023), findSurfaceDef("red"));
    EXPECT_EQ(mapEntry(map, 0), &scene().surfaces.defaultSurface);
    EXPECT_EQ(mapEntry(map, 1024), nullptr);
}

// An argument that is there is read as a number even when it is none; only
// a missing one takes the value that the caller gives.
TEST_F(WorldReaderTest, StatementArgumentsReadAsNumbersOrTakeTheMissingValue) {
    Statement s;
    // Token 0 is the keyword, so the arguments are 1 to 5. Index 6 is past the end and -1 is
    // before the start; both count as missing and give the caller's value.
    std::strcpy(s.line, "k 0x10 010 -3.5e1 junk 4294967297");
    s.tokenCount = splitLine(s.line, " \t,", s.tokens);
    ASSERT_EQ(s.tokenCount, 6);
    EXPECT_EQ(s.integerArgument(1, -1), 16);
    EXPECT_EQ(s.decimalArgument(1, -1), 0);
    EXPECT_EQ(s.integerArgument(2, -1), 8);
    EXPECT_EQ(s.decimalArgument(2, -1), 10);
    // The same token reads differently by kind: as a float "-3.5e1" is -35, while the decimal
    // reading stops at the point and gives -3.
    EXPECT_EQ(s.floatArgument(3, 7), -35.0f);
    EXPECT_EQ(s.decimalArgument(3, 7), -3);
    EXPECT_EQ(s.floatArgument(4, 7), 0.0f);
    EXPECT_EQ(s.integerArgument(4, 7), 0);
    EXPECT_EQ(s.decimalArgument(5, 7), 1); // narrowed to the low 32 bits
    EXPECT_EQ(s.floatArgument(6, 7), 7.0f);
    EXPECT_EQ(s.integerArgument(6, -2), -2);
    EXPECT_EQ(s.decimalArgument(-1, 3), 3);
    EXPECT_EQ(intensityFromSteps(64), 0.5f);
}
