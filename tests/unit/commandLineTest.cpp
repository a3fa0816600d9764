// The command line's options, and output that cannot be written.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/options.h"
#include "output/output.h"
#include "output/settings.h"
#include "scene/segment.h"
#include "scene/world.h"
#include "testSupport.h"
#include "vrml/sceneWriter.h"

namespace {

// Lets a name that may be null go into EXPECT_EQ: building a std::string from a null pointer is
// undefined, and comparing raw char pointers would compare addresses, not text.
std::string orNone(const char* s) { return s ? s : "(none)"; }

} // namespace

// Each row is parsed on its own and every field is checked, so a row also proves what must stay
// unset. For {"-o", "-b", "w.wld"} the output is "-b" and background stays false, because -o has
// already consumed that argument.
TEST(CommandLine, ExactSpellingsBeforeThePrefixRule) {
    struct Case {
        std::vector<const char*> args;
        bool background, help, version;
        // A null output or world means that the option must stay unset; err is the whole text
        // expected, so "" demands silence.
        const char* output;
        const char* world;
        const char* err;
    };
    const Case cases[] = {
        {{"-o", "out.wrl", "w.wld"}, false, false, false, "out.wrl", "w.wld", ""},
        // The value of -o is the next argument, whatever it looks like.
        {{"-o", "-b", "w.wld"}, false, false, false, "-b", "w.wld", ""},
        {{"-o"}, false, false, false, nullptr, nullptr, "option '-o' needs a value\n"},
        {{"-h"}, false, true, false, nullptr, nullptr, ""},
        {{"--help", "w.wld"}, false, true, false, nullptr, "w.wld", ""},
        {{"--version"}, false, false, true, nullptr, nullptr, ""},
        // Any other flag that starts with -b is the background, so that
        // longer spellings such as -background act as -b.
        {{"-b", "w.wld"}, true, false, false, nullptr, "w.wld", ""},
        {{"-bogus", "w.wld"}, true, false, false, nullptr, "w.wld", ""},
        {{"--helpme", "-hx", "w.wld"},
         false,
         false,
         false,
         nullptr,
         "w.wld",
         "unknown flag '--helpme' ignored\nunknown flag '-hx' ignored\n"},
        // Options stop at the world's name.
        {{"w.wld", "-o", "out.wrl"}, false, false, false, nullptr, "w.wld", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        const ParsedOptions p = parseArguments(c.args);
        EXPECT_EQ(p.options.background, c.background);
        EXPECT_EQ(p.options.help, c.help);
        EXPECT_EQ(p.options.version, c.version);
        EXPECT_EQ(orNone(p.options.outputName), orNone(c.output));
        EXPECT_EQ(orNone(p.options.worldName), orNone(c.world));
        EXPECT_EQ(p.err, c.err);
    }
}

// Help is answered before the world is opened: a name that does not exist still gives status 0, no
// message and the same text as -h alone.
TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    const RunResult shortHelp = convert({"-h"});
    const RunResult longHelp = convert({"--help", "no-such-world.wld"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.err, "");
    EXPECT_EQ(shortHelp.out, longHelp.out);
    EXPECT_EQ(longHelp.status, 0);
    // The newline and two spaces tie the match to the start of a line in the list, so a mention of
    // the option inside a sentence does not count.
    for (const char* option : {"-b", "-o FILE", "--format vrml|glb", "-w", "--strict", "-j N",
                               "-h, --help", "--version"})
        EXPECT_NE(shortHelp.out.find(std::string("\n  ") + option), std::string::npos) << option;
    for (int status = 0; status <= 4; ++status)
        EXPECT_NE(shortHelp.out.find("\n  " + std::to_string(status) + "  "), std::string::npos)
            << status;
    const RunResult version = convert({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind from position 0 can only match at the very start, so this checks the prefix and leaves
    // the version number free.
    EXPECT_EQ(version.out.rfind("quendarl ", 0), 0u) << version.out;
}

class FailedWrites : public CleanState {};

TEST_F(FailedWrites, TheFirstFailureIsKeptAndTheRestDropped) {
    // /dev/full opens normally, but writing to it fails with ENOSPC, which gives a full disk on
    // demand.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        // The inner block ends the life of out while the stream is still open.
        Output out(full);
        EXPECT_FALSE(out.failed());
        out.put(std::string(Output::FLUSH_SIZE, 'x')); // the write of this fails
        EXPECT_TRUE(out.failed());
        EXPECT_EQ(out.writeError, ENOSPC);
        out.put("more");
        out.flush();
        EXPECT_EQ(out.writeError, ENOSPC);
        // Only the 4 bytes of "more", put after the failure, count as dropped; the FLUSH_SIZE
        // bytes whose write failed do not.
        EXPECT_EQ(out.droppedBytes, 4u);
        EXPECT_TRUE(out.text.empty());
    }
    std::fclose(full);
}

TEST_F(FailedWrites, TheSceneStopsSoonAfterAFailedWrite) {
    // 300 objects that each write a map of 1,024 colours: about 14 MB.
    TempDir dir;
    dir.write("tri.plg", "tri 3 1\n0 0 0\n1 0 0\n0 1 0\n0x8000 3 0 1 2\n");
    std::string world = "surfacemap big 1024\n";
    for (int i = 0; i < 300; ++i) world += "object " + dir.path("tri") + "\n";
    runStatements(world);
    updateSegments(scene().world.rootSegments);
    const WriterSettings settings = writerSettings(scene().world, false);

    // With no stream, the whole scene stays in text. Its size shows that the world is large enough
    // for stopping early to make a difference.
    Output whole;
    writeVrmlScene(whole, scene().world, settings, "w");
    ASSERT_GT(whole.text.size(), 10u * Output::FLUSH_SIZE);

    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Output out(full);
    writeVrmlScene(out, scene().world, settings, "w");
    out.flush();
    EXPECT_EQ(out.writeError, ENOSPC);
    // What is formatted after the failure: the rest of one object at most.
    EXPECT_LT(out.droppedBytes + out.text.size(), 100000u);
    std::fclose(full);
}

TEST_F(FailedWrites, AWorldThatCannotBeOpenedCreatesNoOutputFile) {
    TempDir dir;
    InFolder in(dir.root());
    // Neither the world nor the output's folder exists, and only the world is reported: it is
    // tried first.
    const RunResult c = convert({"-o", "missing/scene.wrl", "no-such.wld"});
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.err, "Could not open 'no-such.wld'\n");
    // Here the output could be created, so its absence afterwards shows that the failed world
    // stopped the run before that step.
    const RunResult d = convert({"-o", "scene.wrl", "no-such.wld"});
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(std::fopen("scene.wrl", "r"), nullptr);
}
