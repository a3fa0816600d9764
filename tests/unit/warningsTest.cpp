// Warnings: off unless a sink is installed, counted per kind, said at most
// 100 times per kind and file, and the places and texts the readers give.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "readers/files.h"
#include "readers/lines.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/pool.h"
#include "testSupport.h"

namespace {

using WarningsTest = CleanState;

// Collects the lines written while it lives.
struct CollectedWarnings {
    std::vector<std::string> lines;
    CollectedWarnings() {
        installWarningSink(
            WarningSink{[](void* context, std::string_view line) {
                            static_cast<CollectedWarnings*>(context)->lines.emplace_back(line);
                        },
                        this});
    }
    ~CollectedWarnings() { installWarningSink(WarningSink{}); }
    CollectedWarnings(const CollectedWarnings&) = delete;
    CollectedWarnings& operator=(const CollectedWarnings&) = delete;
};

} // namespace

TEST_F(WarningsTest, WithoutASinkNothingIsCounted) {
    warn(WarningKind::BOUND, WarningPlace{"a.wld", 1}, "text ", 12);
    runStatements("nokeyword 1\nrotate nothing 1 2 3\n");
    EXPECT_EQ(warningCount(), 0u);
    EXPECT_EQ(warningSummary(), "");
    EXPECT_TRUE(warningState().perFile.empty());
}

TEST_F(WarningsTest, AKindSaidMoreThan100TimesInAFileIsThenOnlyCounted) {
    CollectedWarnings collected;
    for (long line = 1; line <= 250; ++line) {
        warn(WarningKind::UNKNOWN_NAME, WarningPlace{"a.wld", line}, "name ", line);
        if (line % 50 == 0) warn(WarningKind::BOUND, WarningPlace{"a.wld", line}, "bound");
    }
    warn(WarningKind::UNKNOWN_NAME, WarningPlace{"b.fig", 7}, "in another file");
    // 100 names, the bounds of lines 50 and 100 among them, the line that
    // says the rest are counted, three more bounds, the other file's name.
    ASSERT_EQ(collected.lines.size(), 100u + 2u + 1u + 3u + 1u);
    EXPECT_EQ(collected.lines[0], "a.wld:1: warning: name 1");
    EXPECT_EQ(collected.lines[50], "a.wld:50: warning: bound");
    EXPECT_EQ(collected.lines[101], "a.wld:100: warning: bound");
    EXPECT_EQ(collected.lines[102], "a.wld:101: warning: more than 100 unknown name warnings in "
                                    "this file; the rest are only counted");
    EXPECT_EQ(collected.lines[103], "a.wld:150: warning: bound");
    EXPECT_EQ(collected.lines.back(), "b.fig:7: warning: in another file");
    EXPECT_EQ(warningCount(), 256u);
    EXPECT_EQ(warningSummary(), "quendarl: 256 warnings (251 unknown name, 5 bound)");
    // Counts per file and kind, not messages.
    EXPECT_EQ(warningState().perFile.size(), 2u);
}

TEST_F(WarningsTest, TheSummaryListsTheKindsInTheirOrder) {
    CollectedWarnings collected;
    warn(WarningKind::SHORT_FILE, WarningPlace{"x", 1}, "a");
    EXPECT_EQ(warningSummary(), "quendarl: 1 warning (1 short file)");
    warn(WarningKind::MISSING_FILE, WarningPlace{"x", 2}, "b");
    warn(WarningKind::MISSING_FILE, WarningPlace{"x", 3}, "c");
    EXPECT_EQ(warningSummary(), "quendarl: 3 warnings (2 missing file, 1 short file)");
}

TEST_F(WarningsTest, ArgumentsThatAreNotWhollyNumbers) {
    struct Case {
        const char* line;
        const char* warning; // "" for none
    };
    for (const Case& c : {
             Case{"ambient 2.5", ""},
             Case{"ambient -1e3", ""},
             Case{"ambient abc",
                  "w:1: warning: ambient: argument 1 'abc' is not a number, taken as 0"},
             Case{"worldscale 2.5abc",
                  "w:1: warning: worldscale: argument 1 '2.5abc' is not a number, read as 2.5"},
             Case{"flymode 0x1", ""},
             Case{"flymode 010", ""},
             Case{"groundcolor 0x100000000",
                  "w:1: warning: groundcolor: argument 1 '0x100000000' does not fit in 32 bits, "
                  "read as 0"},
             // Counts are decimal: 0x10 reads as 0.
             Case{"surfacemap m 0x10",
                  "w:1: warning: surfacemap: argument 2 '0x10' is not a number, "
                  "read as 0"},
         }) {
        SCOPED_TRACE(c.line);
        CollectedWarnings collected;
        doStatement(c.line, WarningPlace{"w", 1});
        if (*c.warning == '\0') {
            EXPECT_TRUE(collected.lines.empty());
        } else {
            ASSERT_FALSE(collected.lines.empty());
            EXPECT_EQ(collected.lines[0], c.warning);
        }
    }
}

// A line is cut only when what follows the limit is more than white space;
// each cut line is said once, however many pieces it makes.
TEST_F(WarningsTest, LinesCutAtTheirLimitAreSaidOncePerLine) {
    const TempDir dir;
    const std::string exact(255, ' ');
    // Three pieces, the second with a statement in it.
    const std::string pieces = std::string(300, ' ') + "ambient 3" + std::string(300, ' ');
    dir.write("w.wld", "ambient 1\n" + exact + "\n" + pieces + "\nambient 2\n");
    std::string plg = "t 3 1\n";
    plg += std::string(99, ' ') + "\n";                 // exactly the limit
    plg += "0 0 0" + std::string(100, ' ') + "\n";      // cut, the rest is blank
    plg += "1 0 0" + std::string(94, ' ') + "# note\n"; // cut, the rest is a comment
    plg += "0 1 0\n0x1A05 3 0 1 2\n";
    dir.write("t.plg", plg);
    CollectedWarnings collected;
    std::FILE* f = openInputFile(dir.path("w.wld").c_str());
    ASSERT_NE(f, nullptr);
    readWorldFile(f, "w.wld");
    std::fclose(f);
    runStatements("loadpath " + dir.root() + "\nobject t");
    EXPECT_EQ(collected.lines,
              (std::vector<std::string>{
                  "w.wld:3: warning: line longer than 255 characters, the rest is read as a line "
                  "of its own",
                  "t.plg:4: warning: line longer than 99 characters, the rest is read as a line "
                  "of its own"}));
}

// A statement that storage ran out in is said where it stands, once; an
// include around it adds nothing, and the next statement that fits is quiet.
TEST_F(WarningsTest, StorageThatRunsOutIsSaidAtTheStatement) {
    const TempDir dir;
    dir.write("inc.wld", "ambient 1\nsegment b\n");
    CollectedWarnings collected;
    runStatements("loadpath " + dir.root());
    scene().budget.remaining = 0;
    doStatement("include inc.wld", WarningPlace{"w", 1});
    scene().budget.remaining = -1;
    doStatement("segment c", WarningPlace{"w", 2});
    EXPECT_EQ(collected.lines,
              (std::vector<std::string>{
                  "inc.wld:2: warning: segment: storage ran out, the statement ends where it "
                  "stood"}));
    EXPECT_EQ(warningSummary(), "quendarl: 1 warning (1 out of storage)");
}

// Bytes that a terminal acts on never reach it raw: below 0x20, 0x7F and
// every byte outside valid UTF-8 are written \xNN, in the file's name as in
// the text; valid UTF-8 and everything else, backslashes included, stay.
TEST_F(WarningsTest, ControlBytesAndInvalidUtf8AreEscaped) {
    struct Case {
        std::string_view text, written;
    };
    for (const Case& c : {
             Case{"plain \\ text~", "plain \\ text~"},
             Case{"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
             Case{std::string_view("a\0b\n\r\t\x7f", 7), "a\\x00b\\x0A\\x0D\\x09\\x7F"},
             Case{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
                  "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
             Case{"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},     // U+10FFFF, the last code point
             Case{"caf\xe9", "caf\\xE9"},                      // Latin-1
             Case{"\xc0\xaf", "\\xC0\\xAF"},                   // an overlong '/'
             Case{"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},          // another
             Case{"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // a surrogate
             Case{"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
             Case{"\xe2\x82", "\\xE2\\x82"},                   // cut short at the end
             Case{"\xe2\x82x", "\\xE2\\x82x"},                 // cut short before a letter
             Case{"\x80\xbf\xff", "\\x80\\xBF\\xFF"}, // lone continuations, a byte never used
         }) {
        EXPECT_EQ(escapeWarningText(c.text), c.written) << c.written;
    }
    CollectedWarnings collected;
    // A line feed in a name cannot forge a warning line of its own.
    warn(WarningKind::UNKNOWN_KEYWORD, WarningPlace{"w\nx.wld:9: warning: forged", 2}, "a ",
         std::string_view("\x1b[2J"), '\x9b', 7);
    EXPECT_EQ(collected.lines, (std::vector<std::string>{
                                   "w\\x0Ax.wld:9: warning: forged:2: warning: a \\x1B[2J\\x9B7"}));
    // The summary holds nothing of the input, and the kinds added last come last.
    warn(WarningKind::NO_DESCRIPTOR, WarningPlace{"w", 3}, "d");
    warn(WarningKind::CUT_FILE, WarningPlace{"w", 4}, "c");
    EXPECT_EQ(warningSummary(),
              "quendarl: 3 warnings (1 unknown keyword, 1 cut file, 1 out of descriptors)");
}

// A named file is read no further than its read limit: a file that grows
// past its size when opened by more than 64 MiB ends there, and the cut is
// said at the line being read. The growth is a hole: nothing is written.
TEST_F(WarningsTest, ANamedFileThatGrowsIsCutAtItsLimit) {
    const TempDir dir;
    const std::string start = "light 1 2 3\nlight 4 5 6\n";
    dir.write("grows.wld", start);
    CollectedWarnings collected;
    runStatements("loadpath " + dir.root());
    const NamedFile f = openStatementFile("grows.wld", PLAIN_FILE_NAME);
    ASSERT_TRUE(f);
    EXPECT_EQ(f.limit.bytes, start.size() + GROWTH_READ_LIMIT);
    EXPECT_FALSE(f.limit.sizeUnknown);
    ASSERT_EQ(truncate(dir.path("grows.wld").c_str(), off_t{200} << 20), 0);
    reading().world.includeDepth = 1; // read as an included world is
    readWorldFile(f.get(), f.shownName, ReadSettings{}, f.limit);
    reading().world.includeDepth = 0;
    EXPECT_EQ(collected.lines,
              (std::vector<std::string>{
                  "grows.wld:3: warning: the file is read no further than its first " +
                  std::to_string(start.size() + GROWTH_READ_LIMIT) +
                  " bytes: it has grown past its size when opened by more than 64 MiB"}));
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(start.size() + GROWTH_READ_LIMIT + 1));
    EXPECT_EQ(warningSummary(), "quendarl: 1 warning (1 cut file)");
}

// The limits by file: a size says how far a file may be read, but not on
// procfs or sysfs, and not a size of 0; a file that ends within its limit
// says nothing.
TEST_F(WarningsTest, ReadLimitsFollowTheSizeAndTheFileSystem) {
    const TempDir dir;
    dir.write("ten.wld", "ambient 1\n");
    dir.write("empty.wld", "");
    struct Case {
        std::string path;
        ReadLimit limit;
    };
    std::vector<Case> cases = {
        {dir.path("ten.wld"), {10 + GROWTH_READ_LIMIT, false}},
        {dir.path("empty.wld"), {UNKNOWN_SIZE_READ_LIMIT, true}},
        {"/proc/self/status", {UNKNOWN_SIZE_READ_LIMIT, true}},
    };
    struct stat info {};
    // A sysfs file gives a size of 4096 whatever it holds.
    if (stat("/sys/kernel/mm/transparent_hugepage/enabled", &info) == 0)
        cases.push_back(
            {"/sys/kernel/mm/transparent_hugepage/enabled", {UNKNOWN_SIZE_READ_LIMIT, true}});
    for (const Case& c : cases) {
        RegularOpen how = RegularOpen::MISSING;
        const FileHandle f(openRegularFile(c.path.c_str(), how));
        ASSERT_TRUE(f) << c.path;
        const ReadLimit limit = namedFileReadLimit(fileno(f.get()));
        EXPECT_EQ(limit.bytes, c.limit.bytes) << c.path;
        EXPECT_EQ(limit.sizeUnknown, c.limit.sizeUnknown) << c.path;
    }
    CollectedWarnings collected;
    runStatements("loadpath " + dir.root() + "\ninclude ten.wld\ninclude empty.wld\n");
    EXPECT_TRUE(collected.lines.empty());
}

// A written hierarchy deeper than 1,000 levels is said once, as a warning
// of the run, with -w only: a chain of segments, and the object hung below
// its last one a level deeper still.
TEST_F(WarningsTest, AWrittenHierarchyDeeperThan1000LevelsIsSaid) {
    TempDir dir;
    dir.write("tri.plg", "tri 3 1\n0 0 0\n1 0 0\n0 1 0\n1 3 0 1 2\n");
    const auto chain = [](const std::string& prefix, int segments) {
        std::string world = "segment " + prefix + "0\n";
        for (int k = 1; k < segments; ++k)
            world += "segment " + prefix + std::to_string(k) + "=" + prefix +
                     std::to_string(k - 1) + "\n";
        return world + "object " + prefix + "o=tri\nattach " + prefix + "o " + prefix +
               std::to_string(segments - 1) + "\n";
    };
    dir.write("deep.wld", chain("s", 1000));
    dir.write("edge.wld", chain("s", 999));
    // Two chains side by side: the deeper one counts.
    dir.write("both.wld", chain("s", 999) + chain("t", 1999) + chain("u", 10));
    const InFolder here(dir.root());
    const std::string said = "quendarl: warning: the written hierarchy is 1001 levels deep; many "
                             "viewers fail on more than 1000\n";
    EXPECT_EQ(convert({"-w", "deep.wld"}).err, said + "quendarl: 1 warning (1 deep hierarchy)\n");
    EXPECT_EQ(convert({"deep.wld"}).err, "");
    EXPECT_EQ(convert({"-w", "edge.wld"}).err, "");
    EXPECT_NE(convert({"-w", "both.wld"}).err.find("hierarchy is 2000 levels"), std::string::npos);
}
