// Collections (--out-dir): where each world's file goes, how the threads
// are shared out, and that worlds converted side by side give each the
// file and the messages it gives alone, in command-line order. With them,
// the spellings of the options and the arguments after the world.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/collection.h"
#include "testSupport.h"

namespace {

using CollectionTest = CleanState;

std::string readAll(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    return s;
}

std::string fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run of argv (without the program name) in a fresh process state.
RunResult run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"quendarl"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) std::abort();
    RunResult r;
    r.status = runQuendarl(static_cast<int>(argv.size()), argv.data(), out, err);
    r.out = readAll(out);
    r.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return r;
}

} // namespace

TEST(Collection, EachWorldLandsAtItsPathRelativeToTheCurrentFolder) {
    struct Case {
        const char* dir;
        const char* world;
        const char* output;
    };
    for (const Case& c : {
             Case{"out", "cd/WORLDS/CAS01.WLD", "out/cd/WORLDS/CAS01.glb"},
             Case{"out/", "./cd//WORLDS/./CAS01.WLD", "out/cd/WORLDS/CAS01.glb"},
             Case{"out", "cd/x/../y.wld", "out/cd/y.glb"},
             Case{"out", "../up/CAS01.WLD", "out/CAS01.glb"},       // climbs above: the name only
             Case{"out", "cd/../../x.wld", "out/x.glb"},            // climbs above on the way
             Case{"out", "/abs/cd/CAS01.WLD", "out/CAS01.glb"},     // absolute: the name only
             Case{"out", "world", "out/world.glb"},                 // no suffix: the format's added
             Case{"out", "a.b/world.x.wld", "out/a.b/world.x.glb"}, // the last suffix replaced
             Case{"out", ".hidden", "out/.hidden.glb"},
         }) {
        SCOPED_TRACE(c.world);
        EXPECT_EQ(collectionOutputName(c.dir, c.world, ".glb"), c.output);
    }
}

TEST(Collection, TheThreadsGoToWorldsFirstThenToTheLastWorlds) {
    // More worlds than threads: one each.
    EXPECT_EQ(threadsForWorld(4, 0, 1000), 1);
    EXPECT_EQ(threadsForWorld(4, 3, 2), 1);
    // Fewer: the free threads shared among the worlds not started yet, so
    // that the budget is never passed.
    EXPECT_EQ(threadsForWorld(8, 0, 3), 2);
    EXPECT_EQ(threadsForWorld(8, 2, 2), 3);
    EXPECT_EQ(threadsForWorld(8, 5, 1), 3);
    EXPECT_EQ(threadsForWorld(8, 0, 1), 8);
    EXPECT_EQ(threadsForWorld(1, 0, 1), 1);
}

// Many worlds, some quiet, some warning at length, one missing, converted
// on eight threads: each file is what the world gives alone, and the
// messages are each world's own, in command-line order, each after its
// name; a quiet world says nothing.
TEST_F(CollectionTest, WorldsSideBySideGiveWhatEachGivesAlone) {
    const TempDir dir;
    dir.write("plg/tri.plg", "tri 3 1\n0 0 0\n1000 0 0\n0 1000 0\n0x1A05 3 0 1 2\n");
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        std::string world = "object t=plg/tri 1 1 1 0 0 0 " + std::to_string(i) + " 0 0\n";
        if (i % 3 == 0) // a flood: 100 warnings of each of two kinds, and the counted rest
            for (int k = 0; k < 150; ++k)
                world += "objet x\nobject missing" + std::to_string(k) + "\n";
        const std::string name = "w" + std::to_string(i) + "/world" + std::to_string(i) + ".wld";
        dir.write(name, world);
        names.push_back(name);
    }
    names.insert(names.begin() + 7, "nowhere.wld");
    const InFolder here(dir.root());
    std::vector<std::string> arguments{"-w", "-j", "8", "--out-dir", "out"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    const RunResult all = run(arguments);
    EXPECT_EQ(all.status, 2);
    EXPECT_EQ(all.out, "");

    std::string expected;
    for (const std::string& name : names) {
        const std::string output = collectionOutputName("out", name, ".wrl");
        const RunResult alone = run({"-w", "-o", "alone.wrl", name});
        if (!alone.err.empty()) expected += "quendarl: " + name + "\n" + alone.err;
        if (alone.status == 0) {
            EXPECT_EQ(fileText(output), fileText("alone.wrl")) << name;
        } else {
            struct stat info {};
            EXPECT_NE(stat(output.c_str(), &info), 0) << name; // nothing written for it
        }
    }
    expected += "quendarl: 40 worlds converted, 14 with warnings, 1 failed\n";
    EXPECT_EQ(all.err, expected);
}

TEST_F(CollectionTest, CollidingOutputsWriteNothing) {
    const TempDir dir;
    dir.write("a/x.wld", "");
    dir.write("b/x.wld", "");
    const InFolder here(dir.root());
    const RunResult r = run({"--out-dir", "out", "a/x.wld", "b/x.wld", "b/../a/x.wld"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("quendarl: 'a/x.wld' and 'b/../a/x.wld' would both be written to "
                         "'out/a/x.wrl'\n"),
              0u)
        << r.err;
    struct stat info {};
    EXPECT_NE(stat("out", &info), 0); // not even the folder
}

TEST_F(CollectionTest, TheStatusIsTheHighestOfAnyWorld) {
    const TempDir dir;
    dir.write("ok.wld", "polyobj 3 0x1A05 0 0 0 1 0 0 0 1 0\n");
    dir.write("warned.wld", "objet\n");
    dir.write("out/blocked.wrl/.keep", ""); // a folder where the file would go
    dir.write("blocked.wld", "");
    const InFolder here(dir.root());
    EXPECT_EQ(run({"--out-dir", "out", "ok.wld", "warned.wld"}).status, 0);
    const RunResult strict = run({"--strict", "--out-dir", "out", "ok.wld", "warned.wld"});
    EXPECT_EQ(strict.status, 3);
    EXPECT_EQ(strict.err, "quendarl: warned.wld\n"
                          "warned.wld:1: warning: unknown keyword 'objet': the line is skipped\n"
                          "quendarl: 1 warning (1 unknown keyword)\n"
                          "quendarl: 2 worlds converted, 1 with warnings, 0 failed\n");
    const RunResult blocked = run({"--strict", "--out-dir", "out", "warned.wld", "blocked.wld"});
    EXPECT_EQ(blocked.status, 4);
    EXPECT_NE(blocked.err.find("quendarl: blocked.wld\nCould not create 'out/blocked.wrl': Is a "
                               "directory\n"),
              std::string::npos)
        << blocked.err;
    EXPECT_NE(blocked.err.find("quendarl: 1 world converted, 1 with warnings, 1 failed\n"),
              std::string::npos);
    // -o names one file.
    EXPECT_EQ(run({"-o", "x.wrl", "ok.wld", "warned.wld"}).status, 1);
    EXPECT_EQ(run({"-o", "x.wrl", "--out-dir", "out", "ok.wld"}).status, 1);
}

TEST(CommandLine, TheSpellingsUsersType) {
    struct Case {
        std::vector<const char*> args;
        const char* output;
        int threads;
        const char* world;
        const char* err;
    };
    for (const Case& c : {
             Case{{"--output", "a.glb", "w.wld"}, "a.glb", 0, "w.wld", ""},
             Case{{"--output=a.glb", "w.wld"}, "a.glb", 0, "w.wld", ""},
             Case{{"-o", "a.glb", "-o", "-", "w.wld"}, nullptr, 0, "w.wld", ""}, // - : stdout
             Case{{"-j4", "w.wld"}, nullptr, 4, "w.wld", ""},
             Case{{"--jobs", "5", "w.wld"}, nullptr, 5, "w.wld", ""},
             Case{{"--jobs=6", "w.wld"}, nullptr, 6, "w.wld", ""},
             Case{{"-jx", "w.wld"},
                  nullptr,
                  0,
                  "w.wld",
                  "option '-j' ignored: its value 'x' is not one it takes\n"},
             Case{{"--", "-w.wld"}, nullptr, 0, "-w.wld", ""},
             Case{{"--"}, nullptr, 0, "(none)", ""},
             Case{
                 {"--outputx", "w.wld"}, nullptr, 0, "w.wld", "unknown flag '--outputx' ignored\n"},
         }) {
        SCOPED_TRACE(
            testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const ParsedOptions p = parseArguments(c.args);
        EXPECT_EQ(p.options.outputName ? p.options.outputName : "(none)",
                  std::string(c.output ? c.output : "(none)"));
        EXPECT_EQ(p.options.threads, c.threads);
        EXPECT_EQ(p.options.worldName ? p.options.worldName : "(none)", std::string(c.world));
        EXPECT_EQ(p.err, c.err);
    }
    const ParsedOptions roots = parseArguments({"-I", "a", "-Ib", "--out-dir=o", "w.wld"});
    ASSERT_EQ(roots.options.searchRoots.size(), 2u);
    EXPECT_EQ(std::string(roots.options.searchRoots[0]) + roots.options.searchRoots[1], "ab");
    EXPECT_EQ(std::string(roots.options.outDir), "o");
}

// After the world: the program's own options (with their values) are said
// always, anything else only with -w; with --out-dir the further names are
// worlds, and after `--` even those that begin with '-'.
TEST(CommandLine, ArgumentsAfterTheWorldAreSorted) {
    const ParsedOptions p =
        parseArguments({"w.wld", "-o", "x.glb", "-b", "v.wld", "--format=glb", "-q", "--"});
    ASSERT_EQ(p.options.late.size(), 6u);
    const LateArgument::Kind kinds[] = {LateArgument::OWN_OPTION, LateArgument::OTHER_FLAG,
                                        LateArgument::WORLD,      LateArgument::OWN_OPTION,
                                        LateArgument::OTHER_FLAG, LateArgument::OTHER_FLAG};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(p.options.late[i].kind, kinds[i]) << i;
    EXPECT_EQ(p.options.outputName, nullptr); // not read
    EXPECT_EQ(p.options.worlds.size(), 2u);
    const ParsedOptions dir = parseArguments({"--out-dir", "d", "a.wld", "--", "-b.wld", "c.wld"});
    ASSERT_EQ(dir.options.worlds.size(), 3u);
    EXPECT_EQ(std::string(dir.options.worlds[1]), "-b.wld");

    const RunResult quiet = convert({"/dev/null", "-o", "x.glb", "-b", "v.wld"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "quendarl: '-o' comes after the world file and is ignored; options go "
                         "before it\n");
    const RunResult strict = convert({"--strict", "-x", "/dev/null", "-b"});
    EXPECT_EQ(strict.status, 3);
    EXPECT_EQ(strict.err, "unknown flag '-x' ignored\n"
                          "quendarl: warning: '-b' comes after the world file and is ignored\n"
                          "quendarl: 2 warnings (2 ignored argument)\n");
}
