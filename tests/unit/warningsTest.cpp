// Warnings: off unless a sink is installed, counted per kind, said at most
// 100 times per kind and file, and the places and texts the readers give.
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
