// Hostile and broken input: each case shows the bound that the converter
// keeps (memory, nesting, length, count) where the input claims or holds
// more. The cases that measure memory run the program itself in a child
// process and read its peak resident size from wait4.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "readers/figReader.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

// The sanitizer build runs about ten times slower and keeps freed memory in
// quarantine: the largest inputs shrink there, and memory bounds grow.
#ifdef QUENDARL_SANITIZED
constexpr int MILLION = 100000;
constexpr long MEMORY_SLACK_KB = 3 * 64 * 1024;
#else
constexpr int MILLION = 1000000;
constexpr long MEMORY_SLACK_KB = 0;
#endif
// A run that takes longer than this has hung or gone quadratic; how fast the
// linear runs are is the benchmark's business, on a loaded two-core machine
// these runs take up to a minute.
constexpr double HANG_GUARD_SECONDS = 240.0;
constexpr std::string_view END_OF_OUTPUT = "}\n\n# End of file\n";

struct ChildRun {
    int status = -1;    // exit status, or -1 when the program did not exit normally
    long peakKb = 0;    // peak resident size
    double seconds = 0; // wall-clock time
    std::string ending; // the last bytes of standard output
    long outputBytes = 0;
};

// Runs the program in folder with args; standard output and standard error
// go to files there (converted.wrl, errors.txt). A positive addressSpace limits the
// child's address space to that many bytes, as prlimit --as does.
ChildRun runProgram(const TempDir& folder, const std::vector<std::string>& args,
                    rlim_t addressSpace = 0) {
    const std::string outPath = folder.path("converted.wrl");
    const std::string errorsPath = folder.path("errors.txt");
    // What this process has freed but still holds would count as the child's.
    malloc_trim(0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (out < 0 || errors < 0 || null < 0 || chdir(folder.root().c_str()) != 0) _exit(126);
        const struct rlimit limit { addressSpace, addressSpace };
        if (addressSpace > 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
        dup2(null, 0);
        dup2(out, 1);
        dup2(errors, 2);
        std::vector<char*> argv{const_cast<char*>(QUENDARL_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUENDARL_BINARY, argv.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKb = usage.ru_maxrss;
    if (std::FILE* f = std::fopen(outPath.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        run.outputBytes = std::ftell(f);
        const long tail = run.outputBytes < 64 ? run.outputBytes : 64;
        std::fseek(f, -tail, SEEK_END);
        run.ending.resize(static_cast<std::size_t>(tail));
        run.ending.resize(std::fread(run.ending.data(), 1, run.ending.size(), f));
        std::fclose(f);
    }
    return run;
}

// The peak of a conversion of an empty world: the program's own cost.
long baselineKb() {
    static const long kb = [] {
        TempDir dir;
        dir.write("world.wld", "");
        return runProgram(dir, {"world.wld"}).peakKb;
    }();
    return kb;
}

void expectCompleteRun(const ChildRun& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::string_view(run.ending).ends_with(END_OF_OUTPUT))
        << "the output ends in: " << run.ending;
}

void expectComplete(const RunResult& c) {
    EXPECT_EQ(c.status, 0);
    EXPECT_TRUE(std::string_view(c.out).ends_with(END_OF_OUTPUT));
}

// Writes prefix, then piece again and again up to bytes in all, without
// holding the file in memory: the peak of a child process starts from what
// its parent held when it forked.
void writeRepeated(const TempDir& dir, std::string_view name, std::string_view prefix,
                   std::string_view piece, std::size_t bytes) {
    std::FILE* f = std::fopen(dir.path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(prefix.data(), 1, prefix.size(), f);
    for (std::size_t n = prefix.size(); n + piece.size() <= bytes; n += piece.size())
        std::fwrite(piece.data(), 1, piece.size(), f);
    std::fclose(f);
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string s;
    s.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

std::vector<const Segment*> allSegments() {
    std::vector<const Segment*> all;
    walkSegments(scene().world.rootSegments, [&](Segment* s) {
        all.push_back(s);
        return 0;
    });
    return all;
}

bool hasSegmentNamed(std::string_view name) {
    for (const Segment* s : allSegments())
        if (s->name == name) return true;
    return false;
}

// The first Rep of the Segment of that name.
const Rep* repOf(std::string_view name) {
    for (const Segment* s : allSegments())
        if (s->name == name && s->shape) return s->shape->reps;
    return nullptr;
}

const Rep* firstRep() {
    for (const Segment* s : allSegments())
        if (s->shape && s->shape->reps) return s->shape->reps;
    return nullptr;
}

} // namespace

class HostileInput : public CleanState {};

// Counts that a file claims cost nothing until the lines that they count
// are there: a tiny file that announces two billion of something converts
// within 64 MB (it takes a few), not the gigabytes that it announces.
TEST_F(HostileInput, ClaimedCountsCostOnlyWhatTheFileHolds) {
    struct Case {
        const char* what;
        const char* world;
        const char* plg; // written as big.plg when not null
    };
    const Case cases[] = {
        {"a header announcing 2,000,000,000 vertices", "object big\n",
         "big 2000000000 1\n0 0 0\n10 0 0\n0 10 0\n0x1A05 3 0 1 2\n"},
        {"a header announcing 2,000,000,000 polygons", "object big\n",
         "big 3 2000000000\n0 0 0\n10 0 0\n0 10 0\n0x1A05 3 0 1 2\n"},
        {"a polygon line announcing 2,000,000,000 indices", "object big\n",
         "big 3 1\n0 0 0\n10 0 0\n0 10 0\n0x1A05 2000000000 0 1 2\n"},
        {"the same through ##MULTI", "object big\n",
         "##MULTI\nbig_1 2000000000 2000000000\n0 0 0\nbig_2 3 1\n0 0 0\n1 0 0\n0 1 0\n"
         "0x1A05 2000000000 0 1 2\n"},
        {"a PLG file of a FIG file announcing 2,000,000,000 vertices", "figure fig\n",
         "big 2000000000 1\n0 0 0\n"},
        {"polyobj with 2,000,000,000 vertices", "polyobj 2000000000 0x1A05 0 0 0 1 0 0 0 1 0\n",
         nullptr},
        {"polyobj2 with 2,000,000,000 vertices",
         "polyobj2 2000000000 0x1A05 0x1A06 0 0 0 1 0 0 0 1 0\n", nullptr},
        {"a surface map of 2,000,000,000 entries", "surfacemap m 2000000000\n", nullptr},
    };
    const long baseline = baselineKb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("world.wld", c.world);
        if (c.plg) dir.write("big.plg", c.plg);
        dir.write("fig.fig", "plgfile = big.plg;\n");
        const ChildRun run = runProgram(dir, {"world.wld"});
        expectCompleteRun(run);
        EXPECT_LT(run.peakKb - baseline, 64 * 1024 + MEMORY_SLACK_KB);
    }
}

// Nesting is bounded by memory alone, never by the stack: a million nested
// blocks of a FIG file, and a chain of a million Segments each named as the
// parent of the next, convert to a million nested Separators, in time and
// memory in proportion to their number.
TEST_F(HostileInput, MillionDeepHierarchies) {
    // The innermost level carries a shape, so that every level is written.
    const std::string plg = "p 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2\n";
    const long baseline = baselineKb();
    for (const bool figure : {true, false}) {
        SCOPED_TRACE(figure ? "a FIG file of a million nested blocks"
                            : "a million segments, each the parent of the next");
        TempDir dir;
        dir.write("p.plg", plg);
        if (figure) {
            dir.write("world.wld", "figure deep\n");
            writeRepeated(dir, "deep.fig", "", "{", static_cast<std::size_t>(MILLION));
            std::FILE* f = std::fopen(dir.path("deep.fig").c_str(), "ab");
            ASSERT_NE(f, nullptr);
            std::fputs("plgfile = p.plg;", f);
            std::fclose(f);
        } else {
            std::FILE* f = std::fopen(dir.path("world.wld").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fputs("segment s0\n", f);
            for (int i = 1; i < MILLION; ++i) std::fprintf(f, "segment s%d=s%d\n", i, i - 1);
            std::fprintf(f, "object p 1 1 1 0 0 0 0 0 0 x x s%d\n", MILLION - 1);
            std::fclose(f);
        }
        // The VRML97 writer keeps the type of every open node as well.
        for (const char* format : {"vrml", "vrml97"}) {
            SCOPED_TRACE(format);
            const ChildRun run = runProgram(dir, {"--format", format, "world.wld"});
            expectCompleteRun(run);
            // At least one Separator (Transform) per level once the readers
            // and writers build and write the hierarchy.
            EXPECT_GT(run.outputBytes,
                      MILLION * static_cast<long>(std::strlen("Separator {\n}\n")));
            // A Segment costs a few hundred bytes; a kilobyte each is generous.
            EXPECT_LT(run.peakKb - baseline, MILLION + 64 * 1024 + MEMORY_SLACK_KB);
            EXPECT_LT(run.seconds, HANG_GUARD_SECONDS);
        }
    }
}

// include nests at most MAX_INCLUDE_DEPTH levels below the world file, and
// include statements read one file at most MAX_INCLUDES_OF_A_FILE times,
// under whatever name: a world file that includes itself, once or several
// times, is read 17 times, and so are the records it builds.
TEST_F(HostileInput, WorldThatIncludesItself) {
    {
        TempDir dir;
        InFolder here(dir.root());
        struct Case {
            const char* world;
            const char* other; // other.wld
            int reads;         // of both files together
        };
        for (const Case& c : {
                 Case{"light 1 2 3\ninclude world.wld\n", "", MAX_INCLUDE_DEPTH + 1},
                 Case{"light 1 2 3\ninclude world.wld\ninclude world.wld\ninclude world.wld\n", "",
                      MAX_INCLUDES_OF_A_FILE + 1},
                 Case{"light 1 2 3\ninclude other.wld\ninclude ./other.wld\n",
                      "light 1 2 3\ninclude world.wld\ninclude ./world.wld\n",
                      2 * MAX_INCLUDES_OF_A_FILE + 1},
             }) {
            SCOPED_TRACE(c.world);
            startAfresh();
            dir.write("world.wld", c.world);
            dir.write("other.wld", c.other);
            expectComplete(convert({"world.wld"}));
            EXPECT_EQ(lightCount(), c.reads); // one Light per reading of a file
        }
    }
    // Every object statement of a file that includes itself twice: read 17
    // times, not 2^17 times.
    TempDir dir;
    std::string plg = "big 100 0\n";
    for (int i = 0; i < 100; ++i) plg += std::to_string(i) + " 0 0\n";
    dir.write("big.plg", plg);
    dir.write("world.wld",
              repeated("object big\n", 100) + "include world.wld\ninclude world.wld\n");
    const ChildRun run = runProgram(dir, {"world.wld"});
    expectCompleteRun(run);
    EXPECT_LT(run.peakKb - baselineKb(), 16 * 1024 + MEMORY_SLACK_KB);
    EXPECT_LT(run.seconds, HANG_GUARD_SECONDS);
}

// A line without a line feed is read in pieces of the format's line length:
// memory does not grow with the line.
TEST_F(HostileInput, FiftyMegabyteLineWithoutLineFeed) {
    constexpr std::size_t SIZE = 50u << 20;
    struct Case {
        const char* what;
        const char* file;   // holds the long line
        const char* world;  // written as world.wld when not null
        const char* prefix; // of the file, before the long line
        const char* piece;  // repeated to 50 MB
    };
    const Case cases[] = {
        {"a world file", "world.wld", nullptr, "", "title a long line "},
        // Pieces of a PLG line are lines of their own; blank ones are skipped,
        // so the reader goes through the whole line.
        {"a PLG file", "long.plg", "object long\n", "one 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2",
         " \t"},
        {"a FIG file", "long.fig", "figure long\n", "name = a;\n", "pos = 1,2,3 rot = 4,5,6 "},
        {"an included world file", "long.wld", "include long.wld\n", "", "ambient 64 "},
    };
    const long baseline = baselineKb();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeRepeated(dir, c.file, c.prefix, c.piece, SIZE);
        if (c.world) dir.write("world.wld", c.world);
        const ChildRun run = runProgram(dir, {"world.wld"});
        expectCompleteRun(run);
        EXPECT_LT(run.peakKb - baseline, 16 * 1024 + MEMORY_SLACK_KB);
    }
}

// Random bytes as every kind of file: the conversion completes, and the
// sanitizer build checks that nothing is read out of bounds.
TEST_F(HostileInput, RandomBytesAsEveryKindOfFile) {
    TempDir dir;
    InFolder here(dir.root());
    std::mt19937 random(20261222);
    std::string bytes(1u << 20, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    dir.write("random.wld", bytes);
    dir.write("random.plg", bytes);
    dir.write("random.fig", bytes);
    dir.write("random.pal", bytes);
    dir.write("world.wld",
              "include random.wld\nobject random\nfigure random\npalette random.pal\n");
    expectComplete(convert({"-b", "random.wld"}));
    startAfresh();
    expectComplete(convert({"-b", "world.wld"}));
}

// The text rules of every text file: a carriage return is dropped wherever
// it stands, Ctrl-Z ends the file (an included one only itself), and a NUL
// ends the text of its line. A palette file is binary: all three are data.
TEST_F(HostileInput, NulCarriageReturnAndCtrlZInEveryKindOfFile) {
    TempDir dir;
    InFolder here(dir.root());
    using namespace std::string_literals;
    dir.write("inner.wld", "skycolor 7\n\x1a skycolor 8\n"s);
    dir.write("world.wld", "amb\rient 12\r8\r\n"
                           "worldscale 2\0 worldscale 3\n"
                           "include inner.wld\n"
                           "groundcolor 4\n"
                           "object cr=cr\nobject nul=nul\nobject z=ctrlz\n"
                           "figure f=cr\nfigure g=ctrlz\nfigure h=nul\n"
                           "palette bin.pal\n"
                           "\x1a"
                           "groundcolor 5\n"s);
    dir.write("cr.plg", "cr 3 1\n1\r0 2 3\n4 5 6\n7 8 9\n0x1A05 3 0 1 2\n"s);
    dir.write("nul.plg",
              "nul 3 2\n1 2 3\0 4 5 6\n4 5 6\n7 8 9\n0x1A05 3 0 1 2\n0x1A05 3 0 1 2\0 d\n"s);
    dir.write("ctrlz.plg", "z 3 1\n1 2 3\n4 5\x1a 6\n7 8 9\n0x1A05 3 0 1 2\n"s);
    dir.write("cr.fig", "name = a\rb;\r\n{ name = c\r; }\n"s);
    dir.write("ctrlz.fig", "name = z; { name = y; { \x1a name = x; } }\n"s);
    dir.write("nul.fig", "name = p\0q;\n"s);
    std::string palette(1280, '\0');
    palette[0] = '\r';
    palette[1] = '\x1a';
    palette[2] = '\n';
    palette[3] = 9;
    dir.write("bin.pal", palette);

    expectComplete(convert({"world.wld"}));
    const World& w = scene().world;
    EXPECT_EQ(w.ambient, 1.0f);          // "amb\rient 12\r8" is ambient 128
    EXPECT_EQ(w.worldScale, 2.0f);       // the NUL ends its line's text
    EXPECT_EQ(w.backdropColors[1], 7);   // Ctrl-Z ends the included file ...
    EXPECT_EQ(w.backdropColors[0], 4);   // ... and the world file
    EXPECT_EQ(w.palette.rgb[0].red, 13); // the palette is read as it is
    EXPECT_EQ(w.palette.rgb[0].green, 26);
    EXPECT_EQ(w.palette.rgb[0].blue, 10);
    EXPECT_EQ(w.palette.rgb[1].red, 9);

    EXPECT_TRUE(hasSegmentNamed("f.ab"));
    EXPECT_TRUE(hasSegmentNamed("f.c"));
    EXPECT_TRUE(hasSegmentNamed("g.y"));
    EXPECT_FALSE(hasSegmentNamed("g.x")); // after the Ctrl-Z
    EXPECT_TRUE(hasSegmentNamed("h.p"));

    const Rep* cr = repOf("cr");
    ASSERT_NE(cr, nullptr);
    EXPECT_EQ(cr->vertices[0].x, 10.0f); // "1\r0 2 3"
    const Rep* nul = repOf("nul");
    ASSERT_NE(nul, nullptr);
    EXPECT_TRUE(nul->vertexNormals.empty()); // "1 2 3\0 4 5 6" has three numbers
    ASSERT_EQ(nul->polygonStore.size(), 2u);
    EXPECT_EQ(nul->polygons, 1); // the "d" after the NUL is not read: a main polygon
    EXPECT_EQ(polygonDetails(*nul, 0), NO_POLYGON);
    const Rep* z = repOf("z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->vertexCount(), 2); // the file ends inside the second vertex line
    EXPECT_EQ(z->vertices[1].x, 4.0f);
    EXPECT_EQ(z->vertices[1].y, 5.0f);
}

// Numbers beyond int, long and float wherever a number is read: the run
// completes, the sanitizer build finds no undefined conversion, and no
// "inf" or "nan" reaches the output, which VRML readers reject, nor a
// number beyond the float range, which they read as 0.
TEST_F(HostileInput, OverflowingNumbersWhereverNumbersAreRead) {
    TempDir dir;
    InFolder here(dir.root());
    for (const char* v : {"1e999", "-1e999", "99999999999999999999", "-99999999999999999999",
                          "0x1FFFFFFFF", "1e-999", "3e38"}) {
        SCOPED_TRACE(v);
        startAfresh();
        const std::string n = v;
        std::string world;
        for (const char* keyword :
             {"ambient", "worldscale", "anglestep", "spacestep", "stepsize", "flymode",
              "screenclear", "screencolor", "skycolor", "groundcolor", "yon", "hither"})
            world += std::string(keyword) + " " + n + "\n";
        world += "surfacedef d " + n + "\nsurfacemap m " + n + "\nsurface " + n + " d\n";
        world += "surfacemap small 4\nsurface " + n + " d\n";
        world += "segment s " + repeated(n + " ", 6) + "\n";
        world += "position s " + repeated(n + " ", 3) + "\nrotate s " + repeated(n + " ", 3) + "\n";
        world += "polyobj " + n + " " + n + " 0 0 0 1 0 0 0 1 0\n";
        world += "polyobj 3 " + n + " " + repeated(n + " ", 9) + "\n";
        world += "polyobj2 3 " + n + " " + n + " " + repeated(n + " ", 9) + "\n";
        world += "object o " + repeated(n + " ", 10) + "\n";
        world += "object o 1 1 1 0 0 0 0 0 0 x m s\n";
        world += "figure f " + repeated(n + " ", 9) + "s\n";
        world += "light " + repeated(n + " ", 5) + "\nlight 1 1 1 " + n + " " + n + "\n";
        world += "camera c " + repeated(n + " ", 9) + "\nyon " + n + "\n";
        dir.write("world.wld", world);
        dir.write("o.plg", "o " + n + " " + n + " " + n + " " + n + "\n" + "o 3 2 " + n + " " + n +
                               "\n" + repeated(n + " ", 6) + "\n0 0 0 " + n + " 0 0\n1 1 1\n" + n +
                               " 3 0 1 2\nshaded_" + n + "_" + n + " 3 " + n + " " + n + " " + n +
                               "\nindexed_" + n + " " + n + " 0 1 2\n");
        dir.write("f.fig", "plgfile = o.plg scale " + n + "," + n + "," + n + " shift " + n + "," +
                               n + "," + n + ";\npos = " + n + "," + n + "," + n + ";\nrot = " + n +
                               "," + n + "," + n + ";\n{ segnum = " + n + "; partnum = " + n +
                               "; pos = 1," + n + ",3; }\n");
        const RunResult c = convert({"-b", "world.wld"});
        expectComplete(c);
        EXPECT_EQ(c.out.find("inf"), std::string::npos);
        EXPECT_EQ(c.out.find("nan"), std::string::npos);
        for (std::size_t i = c.out.find_first_of("0123456789"); i != std::string::npos;
             i = c.out.find_first_of("0123456789", c.out.find_first_not_of("0123456789.", i))) {
            const double number = std::strtod(c.out.c_str() + i, nullptr);
            ASSERT_LE(number, static_cast<double>(FLT_MAX)) << c.out.substr(i, 60);
        }
    }
    // The documented narrowing: 0x1FFFFFFFF is -1 as a 32-bit integer.
    runStatements("skycolor 0x1FFFFFFFF\nflymode 99999999999999999999\n");
    EXPECT_EQ(scene().world.backdropColors[1], -1);
    EXPECT_NE(scene().world.worldFlags & WORLD_FLY_MODE, 0);
}

// Vertex indices of -1 and of vertexCount, in points, lines and faces: no
// read outside the vertices (the sanitizer build checks), and every index
// that reaches the output names one of the vertices written.
TEST_F(HostileInput, VertexIndicesOutsideTheVertices) {
    TempDir dir;
    InFolder here(dir.root());
    dir.write("world.wld", "object bad\n");
    dir.write("bad.plg", "bad 3 10\n0 0 0\n10 0 0\n0 10 0\n"
                         "0x1A05 1 2\n0x1A05 2 1 2\n0x1A05 3 0 1 2\n"
                         "0x1A05 1 -1\n0x1A05 1 3\n"
                         "0x1A05 2 0 -1\n0x1A05 2 3 1\n"
                         "0x1A05 3 0 1 -1\n0x1A05 3 3 1 2\n"
                         "0x1A05 4 0 1 2 0x7FFFFFFF\n");
    const RunResult c = convert({"world.wld"});
    expectComplete(c);
    const Rep* rep = firstRep();
    ASSERT_NE(rep, nullptr) << "the file's object was not loaded";
    // The polygons in range are written.
    EXPECT_NE(c.out.find("PointSet"), std::string::npos);
    EXPECT_NE(c.out.find("IndexedLineSet"), std::string::npos);
    EXPECT_NE(c.out.find("IndexedFaceSet"), std::string::npos);
    for (const Polygon& p : rep->polygonStore)
        for (std::int32_t i :
             polygonPoints(*rep, static_cast<std::int32_t>(&p - rep->polygonStore.data())))
            EXPECT_TRUE(i >= 0 && i < rep->vertexCount()) << "stored index " << i;
    // The indices written: after "startIndex", and in coordIndex lists, where
    // -1 ends a line or face.
    for (std::size_t at = c.out.find("startIndex "); at != std::string::npos;
         at = c.out.find("startIndex ", at + 1)) {
        const long i = std::strtol(c.out.c_str() + at + 11, nullptr, 10);
        EXPECT_TRUE(i >= 0 && i < 3) << "point index " << i;
    }
    for (std::size_t at = c.out.find("coordIndex ["); at != std::string::npos;
         at = c.out.find("coordIndex [", at + 1)) {
        const std::size_t end = c.out.find(']', at);
        std::string list = c.out.substr(at + 12, end - at - 12);
        long previous = -1;
        for (char* p = list.data(); *p;) {
            char* next = nullptr;
            const long i = std::strtol(p, &next, 10);
            if (next == p) {
                ++p;
                continue;
            }
            EXPECT_TRUE(i < 3 && (i >= 0 || (i == -1 && previous != -1))) << "coordIndex " << i;
            previous = i;
            p = next;
        }
    }
}

// Names and paths of 10,000 characters: a world line holds at most 255
// characters, so a statement keeps the first piece of such a line and the
// rest is read as further lines; file names and the LoadPath hold at most
// MAX_PATH_LENGTH and longer ones are not used; FIG statements keep 255.
TEST_F(HostileInput, NamesAndPathsOfTenThousandCharacters) {
    const std::string huge(10000, 'n');
    {
        // The world file named on the command line: reported whole.
        const RunResult c = convert({("missing" + huge).c_str()});
        EXPECT_EQ(c.status, 2);
        EXPECT_EQ(c.err, "Could not open 'missing" + huge + "'\n");
        EXPECT_TRUE(c.out.empty());
    }
    TempDir dir;
    InFolder here(dir.root());
    std::string world;
    for (const char* statement : {"loadpath ",        "segment ",    "segment a=",  "object ",
                                  "object o=",        "figure ",     "figure f=",   "include ",
                                  "palette ",         "surfacedef ", "surfacemap ", "usemap ",
                                  "attach a ",        "detach ",     "position ",   "rotate ",
                                  "light 1 1 1 0 1 ", "camera ",     "attachview ", "title "})
        world += statement + huge + "\n";
    world += "figure fig 1 1 1 0 0 0 0 0 0\n";
    dir.write("world.wld", world);
    dir.write("fig.fig", "name = " + huge + ";\nplgfile = " + huge + ".plg;\n{ name = b" + huge +
                             "; plgfile = p.plg; }\n");
    dir.write("p.plg", "p" + huge + "_300 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2\n");
    dir.write(huge.substr(0, 200) + ".plg", "p 3 1\n0 0 0\n1 0 0\n0 1 0\n0x1A05 3 0 1 2\n");

    expectComplete(convert({"world.wld"}));
    EXPECT_TRUE(loadPath().empty()); // longer than MAX_PATH_LENGTH: refused
    for (std::size_t i = 0; i < reading().world.titleLineCount; ++i)
        EXPECT_LE(reading().world.titleLines[i].size(), MAX_TITLE_LENGTH);
    for (const Segment* s : allSegments()) EXPECT_LT(s->name.size(), WORLD_LINE_SIZE);
    for (const Light* l = scene().world.lights; l; l = l->next)
        EXPECT_LT(l->name.size(), WORLD_LINE_SIZE);

    // Straight through the interfaces, past the readers' line buffers.
    startAfresh();
    doStatement(("segment " + huge).c_str());
    ASSERT_NE(scene().world.rootSegments, nullptr);
    EXPECT_LT(scene().world.rootSegments->name.size(), WORLD_LINE_SIZE);
    Segment* s = createSegment(nullptr);
    ASSERT_NE(s, nullptr);
    readFigureStatement("name = " + huge, s, "prefix");
    readFigureStatement("plgfile = " + huge, s, "prefix");
    EXPECT_LE(s->name.size(), MAX_PATH_LENGTH);
}

// Names looked up without regard to case, each spelling its folders in a
// new way (`.\` and `A\..\` both stay where they are): the folders are
// listed once, and what the lookup keeps does not grow with the names.
TEST_F(HostileInput, NamesThatSpellTheirFoldersInEverNewWays) {
    TempDir dir;
    dir.write("a/b/p.pal", std::string(768, '\x3f'));
    std::mt19937 random(7);
    std::string world;
    constexpr int LINES = 50000;
    for (int line = 0; line < LINES; ++line) {
        std::string name;
        for (int step = 0; step < 16; ++step) name += (random() & 1) ? "A\\..\\" : ".\\";
        world += "palette " + name + "A\\B\\" + (line % 100 == 0 ? "P.PAL" : "MISSING") + "\n";
    }
    dir.write("world.wld", world + "skycolor 0\n");
    const ChildRun run = runProgram(dir, {"-b", "world.wld"});
    expectCompleteRun(run);
    // Each name holds about ten spellings of folders: kept, they would take
    // some 20 MB.
    EXPECT_LT(run.peakKb - baselineKb(), 8 * 1024 + MEMORY_SLACK_KB);
    EXPECT_LT(run.seconds, HANG_GUARD_SECONDS);
    // The palette was found: the sky, hue 0, is 63 of 63 in each component.
    std::string head(256, '\0');
    std::FILE* f = std::fopen(dir.path("converted.wrl").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    EXPECT_NE(head.find("rgb 0.984375 0.984375 0.984375\n"), std::string::npos) << head;
}

namespace {

// A PLG object of vertexCount vertex lines of 12 bytes, then polygonLines.
std::string plgObject(std::string_view header, int vertexCount, std::string_view polygonLines) {
    std::string plg(header);
    for (int i = 0; i < vertexCount; ++i) plg += "1.5 2.5 3.5\n";
    return plg += polygonLines;
}

// A mesh of 5,000 vertices and 4,998 triangles of one colour: about 160 KB
// of PLG text and 300 KB of output.
std::string meshPlg() {
    std::string plg = "mesh 5000 4998\n";
    for (int i = 0; i < 5000; ++i)
        plg +=
            std::to_string(i) + ' ' + std::to_string(i % 7) + ' ' + std::to_string(i % 13) + '\n';
    for (int i = 0; i < 4998; ++i)
        plg += "0x1A05 3 " + std::to_string(i) + ' ' + std::to_string(i + 1) + ' ' +
               std::to_string(i + 2) + '\n';
    return plg;
}

std::string readFile(const std::string& path) {
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

} // namespace

// What nothing written needs is not kept: a PLG load that fails after its
// vertices keeps nothing of them, a Shape that a later plgfile statement
// replaces is freed, and a surface map that a later one of the same name
// replaces before any object uses it is freed. Kept, each of these would
// take memory in proportion to the statements that made it (60 MB, 70 MB
// and 2 GB here); freed, the run takes what one of them takes.
TEST_F(HostileInput, MemoryThatNothingWrittenNeeds) {
// The sanitizers keep what is freed in quarantine: fewer statements there.
#ifdef QUENDARL_SANITIZED
    constexpr int STATEMENTS = 40;
    constexpr std::size_t MAP_WORLD_BYTES = 4698000 / 20;
#else
    constexpr int STATEMENTS = 1000;
    constexpr std::size_t MAP_WORLD_BYTES = 4698000;
#endif
    const long baseline = baselineKb();
    // 1,000 object statements of a 60 KB file that fails after its 5,000
    // vertices, and 250 for each other way a load can fail there.
    const struct {
        const char* what;
        std::string plg;
        int statements;
    } failing[] = {
        {"a polygon count below 1", plgObject("fail 5000 1\n", 5000, "0x1A05 0\n"), STATEMENTS},
        {"a polygon announcing 200 indices and giving none",
         plgObject("fail 5000 1\n", 5000, "0x1A05 200\n"), STATEMENTS / 4},
        {"a ##MULTI representation without vertices after a complete one",
         "##MULTI\n" + plgObject("fail_1 5000 1\n", 5000, "0x1A05 3 0 1 2\n") + "fail_2 0 0\n",
         STATEMENTS / 4},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("fail.plg", c.plg);
        dir.write("world.wld", repeated("object fail\n", static_cast<std::size_t>(c.statements)));
        const ChildRun run = runProgram(dir, {"world.wld"});
        expectCompleteRun(run);
        EXPECT_EQ(readFile(dir.path("converted.wrl")).find("Separator {\n\tMaterial"),
                  std::string::npos)
            << "no object was loaded";
        EXPECT_LT(run.peakKb - baseline, 8 * 1024 + MEMORY_SLACK_KB);
    }
    {
        // A FIG block whose shape 200 plgfile statements replace in turn
        // writes the same 300 KB as a block of one.
        SCOPED_TRACE("a shape that 200 plgfile statements replace");
        TempDir once, replaced;
        for (const TempDir* dir : {&once, &replaced}) {
            dir->write("mesh.plg", meshPlg());
            dir->write("world.wld", "figure fig\n");
        }
        once.write("fig.fig", "plgfile = mesh.plg;\n");
        replaced.write("fig.fig", repeated("plgfile = mesh.plg;\n", STATEMENTS / 5));
        const ChildRun one = runProgram(once, {"world.wld"});
        const ChildRun run = runProgram(replaced, {"world.wld"});
        expectCompleteRun(run);
        EXPECT_GT(run.outputBytes, 300000);
        EXPECT_EQ(readFile(replaced.path("converted.wrl")), readFile(once.path("converted.wrl")));
        EXPECT_LT(run.peakKb - one.peakKb, 4 * 1024 + MEMORY_SLACK_KB);
    }
    {
        // A 4.7 MB world of 261,000 surface maps of 1,024 entries, each
        // replacing the one before under the same name: 2 GB if kept.
        SCOPED_TRACE("261,000 surface maps of one name");
        TempDir dir;
        writeRepeated(dir, "world.wld", "", "surfacemap m 1024\n", MAP_WORLD_BYTES);
        const ChildRun run = runProgram(dir, {"world.wld"});
        expectCompleteRun(run);
        EXPECT_EQ(run.outputBytes, static_cast<long>(std::strlen(
                                       "#VRML V1.0 ascii\n#\n# Converted from 'world.wld' by "
                                       "QUENDARL\n#\n\nSeparator {\n\n\tMaterialBinding { value "
                                       "PER_FACE_INDEXED }\n\tShapeHints { vertexOrdering "
                                       "CLOCKWISE }\n\nDirectionalLight { }\n\n}\n\n# End of "
                                       "file\n")));
        EXPECT_LT(run.peakKb - baseline, 16 * 1024 + MEMORY_SLACK_KB);
    }
    {
        // The same 4.7 MB of surface maps, each of a name of its own, so that
        // every map can still be reached: a map holds the entries that
        // surface statements set, not a table of 1,024 (1.6 GB if it did).
        SCOPED_TRACE("195,833 surface maps of a name each");
        TempDir dir;
        std::string world;
        for (std::size_t i = 0; world.size() < MAP_WORLD_BYTES; ++i)
            world += "surfacemap m" + std::to_string(100000 + i) + " 1024\n";
        dir.write("world.wld", world + "surface 7 nosuch\n");
        const ChildRun run = runProgram(dir, {"world.wld"});
        expectCompleteRun(run);
        // Some 200 bytes a map for its record, its name and the index.
        EXPECT_LT(run.peakKb - baseline, 64 * 1024 + MEMORY_SLACK_KB);
    }
}

// Out of memory the run still writes the complete scene of what it read
// and ends with status 0. Each input here needs more than the 300 MB of
// address space it is given: storage runs out in a world statement, in the
// PLG reader and in the FIG reader, and the objects read before are written.
TEST_F(HostileInput, OutOfMemoryStillWritesTheWholeScene) {
#ifdef QUENDARL_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
    const std::string tri = "tri 3 1\n0 0 0\n10 0 0\n0 10 0\n0x1A05 3 0 1 2\n";
    const struct {
        const char* what;
        const char* statement; // between the two objects
        const char* said;      // the warning where storage ran out
        const char* file;
        const char* prefix; // of the file, before the repeated piece
        const char* piece;  // repeated to bytes
        std::size_t bytes;
        bool roomAfter; // what the failure left is freed: the object after it fits
        // Bytes of address space: where storage runs out in the nested
        // blocks must be a large growth, which the few bytes that warnings
        // take, or where the system puts the heap, cannot move.
        rlim_t addressSpace = 300000000;
    } cases[] = {
        {"2,000,000 segment statements in an included world", "include more.wld\n",
         ": warning: segment: storage ran out", "more.wld", "", "segment s\n", 20000000, false},
        {"a PLG object of 3,000,000 polygons of 100 indices", "object hog\n",
         "world.wld:2: warning: object: storage ran out", "hog.plg", "hog 1 3000000\n0 0 0\n",
         "1 100\n", 18000000, true},
        {"a FIG file of 3,000,000 nested blocks", "figure hog\n",
         "world.wld:2: warning: figure: storage ran out", "hog.fig", "", "{", 3000000, false,
         200000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("tri.plg", tri);
        std::string world = "object first_object_read=tri\n";
        writeRepeated(dir, c.file, c.prefix, c.piece, c.bytes);
        world += c.statement;
        dir.write("world.wld", world + "object last_object_read=tri\n");
        // Without warnings nothing is said; with them, the statement where
        // storage ran out is named, the scene is the same, and the status
        // stays 0.
        std::string scene;
        for (const bool warnings : {false, true}) {
            const ChildRun run = runProgram(dir,
                                            warnings ? std::vector<std::string>{"-w", "world.wld"}
                                                     : std::vector<std::string>{"world.wld"},
                                            c.addressSpace);
            expectCompleteRun(run);
            const std::string out = readFile(dir.path("converted.wrl"));
            EXPECT_NE(out.find("DEF first_object_read Separator {\n"), std::string::npos);
            if (c.roomAfter) {
                EXPECT_NE(out.find("DEF last_object_read Separator {\n"), std::string::npos);
            }
            EXPECT_LT(run.seconds, HANG_GUARD_SECONDS);
            const std::string errors = readFile(dir.path("errors.txt"));
            if (!warnings) {
                EXPECT_EQ(errors, "");
                scene = out;
                continue;
            }
            EXPECT_TRUE(out == scene) << "the scene differs with -w";
            EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
            // In the summary, with a deep hierarchy after it for the nested
            // blocks.
            const std::size_t summary = errors.rfind("quendarl: ");
            ASSERT_NE(summary, std::string::npos) << errors;
            EXPECT_NE(errors.find(" out of storage", summary), std::string::npos) << errors;
        }
    }
#endif
}
