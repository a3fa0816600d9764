// Opening the files that world and FIG files name: names written with `\`
// and in another letter case than the files on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "readers/files.h"
#include "readers/lines.h"
#include "testSupport.h"

namespace {

using FileLookupTest = CleanState;

// The content of the file that name opens, or "(none)".
std::string opened(const std::string& name) {
    std::FILE* f = openNamedFile(name.c_str());
    if (!f) return "(none)";
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

std::string withBackslashes(std::string name) {
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// Every file holds its own name under the folder.
void writeTree(const TempDir& dir) {
    for (const char* name : {"Models/Shapes/Cube.PLG", "Models/same.txt", "Models/Same.txt",
                             "Models/SAME.txt", "Models/PICK", "Models/Pick/x.plg"})
        dir.write(name, name);
}

} // namespace

TEST_F(FileLookupTest, NamesFindTheirFilesWhateverTheCaseAndSeparators) {
    const TempDir dir;
    writeTree(dir);
    const std::string root = dir.root() + "/";
    struct Case {
        const char* name;
        const char* file; // the file opened, or "(none)"
    };
    for (const Case c : {
             Case{"Models/Shapes/Cube.PLG", "Models/Shapes/Cube.PLG"},
             Case{"models/shapes/cube.plg", "Models/Shapes/Cube.PLG"},
             Case{"MODELS\\SHAPES\\CUBE.PLG", "Models/Shapes/Cube.PLG"},
             Case{"Models\\Shapes\\Cube.PLG", "Models/Shapes/Cube.PLG"},
             // Empty parts, as a LoadPath ending in a separator gives.
             Case{"models\\/shapes\\\\cube.plg", "Models/Shapes/Cube.PLG"},
             Case{"models/./shapes/../shapes/cube.plg", "Models/Shapes/Cube.PLG"},
             // Several entries match: the exact spelling, else the first in
             // byte order.
             Case{"models/same.txt", "Models/same.txt"},
             Case{"models/Same.txt", "Models/Same.txt"},
             Case{"models/same.TXT", "Models/SAME.txt"},
             Case{"models/sAME.txt", "Models/SAME.txt"},
             // A part before the last is a folder, the last one is not.
             Case{"models/pick", "Models/PICK"},
             // The exact spelling is a folder: the file of another case wins.
             Case{"models/Pick", "Models/PICK"},
             Case{"models/PICK/x.plg", "Models/Pick/x.plg"},
             Case{"models/PICK/X.PLG", "Models/Pick/x.plg"},
             Case{"models", "(none)"},
             Case{"models/shapes/cube", "(none)"},
             Case{"models/nowhere/cube.plg", "(none)"},
             Case{"models/shapes/cube.plg/more", "(none)"},
         }) {
        EXPECT_EQ(opened(root + c.name), c.file) << c.name;
        // The same name with its folder written DOS-style, from the root.
        EXPECT_EQ(opened(withBackslashes(root) + c.name), c.file) << c.name;
    }
    EXPECT_EQ(opened(""), "(none)");
    EXPECT_EQ(openNamedFile(nullptr), nullptr);
}

// Many spellings of one name in a folder: each look-up takes the exact one,
// else the first in byte order of its kind, however many there are.
TEST_F(FileLookupTest, ManySpellingsOfOneName) {
    const TempDir dir;
    const std::string base = "abcdefgh";
    std::vector<std::string> spellings;
    for (unsigned bits = 0; bits < 256; bits += 3) {
        std::string name = base;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (bits & (1u << i)) name[i] = static_cast<char>(name[i] - 'a' + 'A');
        spellings.push_back(name);
    }
    // Every third spelling is a file, holding its own name; the others are
    // folders, each with a file x inside naming the folder.
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        if (i % 3 == 0)
            dir.write(spellings[i], spellings[i]);
        else
            dir.write(spellings[i] + "/x", spellings[i]);
    }
    std::string firstFile, firstFolder;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        std::string& first = i % 3 == 0 ? firstFile : firstFolder;
        if (first.empty() || spellings[i] < first) first = spellings[i];
    }
    const std::string root = dir.root() + "/";
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        const std::string& name = spellings[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(opened(root + name), i % 3 == 0 ? name : firstFile);
        EXPECT_EQ(opened(root + name + "/X"), i % 3 == 0 ? firstFolder : name);
    }
    // Spellings that are in the folder neither as file nor as folder.
    for (const char* name : {"abcdefgH", "ABCDEFGH", "aBcDeFgH"}) {
        if (std::find(spellings.begin(), spellings.end(), name) != spellings.end()) continue;
        EXPECT_EQ(opened(root + name), firstFile) << name;
        EXPECT_EQ(opened(root + name + "/x"), firstFolder) << name;
    }
    EXPECT_EQ(opened(root + "abcdefg"), "(none)");
    EXPECT_EQ(opened(root + "abcdefghi"), "(none)");
}

TEST_F(FileLookupTest, EachFolderIsListedOncePerRun) {
    const TempDir dir;
    writeTree(dir);
    const std::string name = withBackslashes(dir.root()) + "\\MODELS\\SHAPES\\CUBE.PLG";
    ASSERT_EQ(opened(name), "Models/Shapes/Cube.PLG");
    const std::size_t listed = folderListings();
    EXPECT_GT(listed, 2u);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(opened(name), "Models/Shapes/Cube.PLG");
        // Other spellings of the same folders, and misses in them.
        ASSERT_EQ(opened(dir.root() + "/./models/shapes/./CUBE.plg"), "Models/Shapes/Cube.PLG");
        ASSERT_EQ(opened(dir.root() + "/MODELS/SHAPES/../shapes/NONE.PLG"), "(none)");
    }
    EXPECT_EQ(folderListings(), listed);

    // A new run lists afresh and sees files made since.
    dir.write("Models/Shapes/Late.plg", "late");
    EXPECT_EQ(opened(dir.root() + "/models/shapes/LATE.PLG"), "(none)");
    startAfresh();
    EXPECT_EQ(opened(dir.root() + "/models/shapes/LATE.PLG"), "late");
}

// The names that a statement's file name is tried as: the LoadPath in
// front, the extension rule, the 99-character bound, and the lookups of
// openNamedFile after one another.
TEST_F(FileLookupTest, StatementNamesAreBuiltAndTriedInOrder) {
    const TempDir dir;
    writeTree(dir);
    dir.write("room.plg", "room");
    const InFolder here(dir.root());
    struct Case {
        const char* loadPath;
        std::string name;
        FileNameRule rule;
        OpenFailure failure;
        std::vector<std::string> tried; // the last one opened, when any did
    };
    const std::string n95(95, 'n');
    for (const Case& c : {
             Case{"", "room.plg", PLAIN_FILE_NAME, OpenFailure::NONE, {"room.plg"}},
             // object drops what follows the first dot, figure keeps it.
             Case{"", "room.x.y", OBJECT_FILE_NAME, OpenFailure::NONE, {"room.plg"}},
             Case{"", "room.plg", FIGURE_FILE_NAME, OpenFailure::NOT_FOUND, {"room.plg.fig"}},
             Case{"",
                  "MODELS\\SHAPES\\CUBE.PLG",
                  PLAIN_FILE_NAME,
                  OpenFailure::NONE,
                  {"MODELS\\SHAPES\\CUBE.PLG", "MODELS/SHAPES/CUBE.PLG", "Models/Shapes/Cube.PLG"}},
             Case{"Models",
                  "shapes/cube",
                  OBJECT_FILE_NAME,
                  OpenFailure::NONE,
                  {"Models/shapes/cube.plg", "Models/Shapes/Cube.PLG"}},
             Case{"Models", "/nowhere", PLAIN_FILE_NAME, OpenFailure::NOT_FOUND, {"/nowhere"}},
             // At most 99 characters with the LoadPath and the extension.
             Case{"", n95, OBJECT_FILE_NAME, OpenFailure::NOT_FOUND, {n95 + ".plg"}},
             Case{"", n95 + "n", OBJECT_FILE_NAME, OpenFailure::NAME_TOO_LONG, {}},
             Case{"", n95 + "n", FIGURE_FILE_NAME, OpenFailure::NAME_TOO_LONG, {}},
             Case{"", "room." + n95, OBJECT_FILE_NAME, OpenFailure::NONE, {"room.plg"}},
             Case{"d", n95 + "nnn", PLAIN_FILE_NAME, OpenFailure::NAME_TOO_LONG, {}},
             Case{"d", n95 + "nn", PLAIN_FILE_NAME, OpenFailure::NOT_FOUND, {"d/" + n95 + "nn"}},
         }) {
        ASSERT_TRUE(setLoadPath(c.loadPath));
        const NamedFile f = openStatementFile(c.name, c.rule);
        EXPECT_EQ(f.failure, c.failure) << c.name;
        EXPECT_EQ(f.get() != nullptr, c.failure == OpenFailure::NONE) << c.name;
        EXPECT_EQ(f.tried, c.tried) << c.name;
        if (f) {
            std::string text;
            for (int ch; (ch = std::fgetc(f.get())) != EOF;) text += static_cast<char>(ch);
            EXPECT_EQ(text, c.tried.back() == "room.plg" ? "room" : c.tried.back()) << c.name;
        }
    }
}

// Only after the name as built opens nothing: the same name inside the
// world's folder, then the name fixed for a dot in a folder's name or a
// figure name that has its .fig, here and in the world's folder. A name
// that opens as built never reaches them.
TEST_F(FileLookupTest, NamesThatOpenNothingAreTriedBesideTheWorldAndFixed) {
    const TempDir dir;
    for (const char* name :
         {"stage/floor.plg", "stage/parts.v2/arm.plg", "parts.v2/leg.plg", "box.plg",
          "stage/box.plg", "man.fig", "stage/lamp.fig", "twice.fig.fig", "twice.fig"})
        dir.write(name, name);
    const InFolder here(dir.root());
    setWorldFolder("stage/stage.wld");
    struct Case {
        std::string name;
        FileNameRule rule;
        std::vector<std::string> tried; // the last one opened, when any did
        bool opens;
    };
    for (const Case& c : {
             Case{"box", OBJECT_FILE_NAME, {"box.plg"}, true},
             Case{"floor", OBJECT_FILE_NAME, {"floor.plg", "stage/floor.plg"}, true},
             Case{"parts.v2/leg",
                  OBJECT_FILE_NAME,
                  {"parts.plg", "stage/parts.plg", "parts.v2/leg.plg"},
                  true},
             Case{"parts.v2\\arm",
                  OBJECT_FILE_NAME,
                  {"parts.plg", "stage/parts.plg", "parts.v2\\arm.plg", "parts.v2/arm.plg",
                   "stage/parts.v2\\arm.plg", "stage/parts.v2/arm.plg"},
                  true},
             Case{"man.fig",
                  FIGURE_FILE_NAME,
                  {"man.fig.fig", "stage/man.fig.fig", "man.fig"},
                  true},
             Case{"lamp.fig",
                  FIGURE_FILE_NAME,
                  {"lamp.fig.fig", "stage/lamp.fig.fig", "lamp.fig", "stage/lamp.fig"},
                  true},
             Case{"twice.fig", FIGURE_FILE_NAME, {"twice.fig.fig"}, true},
             Case{"/nowhere/x", OBJECT_FILE_NAME, {"/nowhere/x.plg"}, false},
             Case{"none", PLAIN_FILE_NAME, {"none", "stage/none"}, false},
         }) {
        SCOPED_TRACE(c.name);
        const NamedFile f = openStatementFile(c.name, c.rule);
        EXPECT_EQ(f.get() != nullptr, c.opens);
        EXPECT_EQ(f.tried, c.tried);
        if (f) {
            std::string text;
            for (int ch; (ch = std::fgetc(f.get())) != EOF;) text += static_cast<char>(ch);
            // Each file holds its name below the test folder.
            std::string expected = c.tried.back();
            for (char& ch : expected)
                if (ch == '\\') ch = '/';
            EXPECT_EQ(text, expected);
        }
    }
    // A world named without a folder adds no names; "./" is the working folder.
    for (const char* world : {"stage.wld", "./stage.wld"}) {
        setWorldFolder(world);
        EXPECT_EQ(worldFolder(), "");
        EXPECT_EQ(openStatementFile("floor", OBJECT_FILE_NAME).tried,
                  (std::vector<std::string>{"floor.plg"}));
    }
}

// Only after every attempt above: beside the file being read (an included
// world), then each search root in order, each with both spellings; then a
// DOS absolute name without its drive, in all of those places. A name that
// opens as before is never looked for further.
TEST_F(FileLookupTest, RootsBesideTheFileAndDosNamesComeAfterEveryOtherAttempt) {
    const TempDir dir;
    for (const char* name : {"near.plg", "cd/near.plg", "stage/rooms/table.plg", "cd/box.plg",
                             "extra/box.plg", "cd/PLG/CUBE.PLG", "extra/VR/X.WLD"})
        dir.write(name, name);
    const InFolder here(dir.root());
    setWorldFolder("stage/stage.wld");
    setSearchRoots({"cd", "", "extra/"});
    const BesideFolder beside("stage/rooms/hall.wld");
    const std::vector<std::string> dosX = {"VR\\X.WLD",
                                           "VR/X.WLD",
                                           "stage/VR\\X.WLD",
                                           "stage/VR/X.WLD",
                                           "stage/rooms/VR\\X.WLD",
                                           "stage/rooms/VR/X.WLD",
                                           "cd/VR\\X.WLD",
                                           "cd/VR/X.WLD",
                                           "extra/VR\\X.WLD",
                                           "extra/VR/X.WLD"};
    const auto then = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    struct Case {
        std::string name;
        FileNameRule rule;
        std::vector<std::string> tried; // the last one opened
    };
    for (const Case& c : {
             Case{"near", OBJECT_FILE_NAME, {"near.plg"}},
             Case{"table",
                  OBJECT_FILE_NAME,
                  {"table.plg", "stage/table.plg", "stage/rooms/table.plg"}},
             Case{"box",
                  OBJECT_FILE_NAME,
                  {"box.plg", "stage/box.plg", "stage/rooms/box.plg", "cd/box.plg"}},
             Case{"PLG\\CUBE",
                  OBJECT_FILE_NAME,
                  {"PLG\\CUBE.plg", "PLG/CUBE.plg", "stage/PLG\\CUBE.plg", "stage/PLG/CUBE.plg",
                   "stage/rooms/PLG\\CUBE.plg", "stage/rooms/PLG/CUBE.plg", "cd/PLG\\CUBE.plg",
                   "cd/PLG/CUBE.plg", "cd/PLG/CUBE.PLG"}},
             Case{"C:\\VR\\X.WLD", PLAIN_FILE_NAME,
                  then({"C:\\VR\\X.WLD", "C:/VR/X.WLD", "stage/C:\\VR\\X.WLD", "stage/C:/VR/X.WLD"},
                       dosX)},
             Case{"\\VR\\X.WLD", PLAIN_FILE_NAME, then({"\\VR\\X.WLD", "/VR/X.WLD"}, dosX)},
             Case{"C:VR\\X.WLD", PLAIN_FILE_NAME,
                  then({"C:VR\\X.WLD", "C:VR/X.WLD", "stage/C:VR\\X.WLD", "stage/C:VR/X.WLD"},
                       dosX)},
         }) {
        SCOPED_TRACE(c.name);
        const NamedFile f = openStatementFile(c.name, c.rule);
        ASSERT_TRUE(f);
        EXPECT_EQ(f.tried, c.tried);
    }
    // A LoadPath with a drive: the name goes after it without the drive.
    ASSERT_TRUE(setLoadPath("C:\\VR"));
    EXPECT_EQ(openStatementFile("X.WLD", PLAIN_FILE_NAME).tried,
              (std::vector<std::string>{"C:\\VR/X.WLD", "C:/VR/X.WLD", "stage/C:\\VR/X.WLD",
                                        "stage/C:/VR/X.WLD", "VR/X.WLD", "stage/VR/X.WLD",
                                        "stage/rooms/VR/X.WLD", "cd/VR/X.WLD", "extra/VR/X.WLD"}));
}

// The folder of a file being read is the one beside which names are
// looked for while it lives; the one before comes back after it.
TEST_F(FileLookupTest, TheFolderBesideIsTheInnermostFileBeingRead) {
    const TempDir dir;
    dir.write("a/b/x.plg", "x");
    const InFolder here(dir.root());
    {
        const BesideFolder outer("a/outer.wld");
        EXPECT_EQ(openStatementFile("x", OBJECT_FILE_NAME).tried,
                  (std::vector<std::string>{"x.plg", "a/x.plg"}));
        {
            const BesideFolder inner("a/b/inner.fig");
            EXPECT_TRUE(openStatementFile("x", OBJECT_FILE_NAME));
        }
        EXPECT_FALSE(openStatementFile("x", OBJECT_FILE_NAME));
    }
    EXPECT_EQ(openStatementFile("x", OBJECT_FILE_NAME).tried, (std::vector<std::string>{"x.plg"}));
}

// Only a regular file is read: a FIFO, a device, a folder, and a link to
// one of them, wherever the lookup meets them, count as names that do not
// open (the next spelling is tried), and the first such name is kept to be
// reported. Opening a FIFO that nobody writes does not wait.
TEST_F(FileLookupTest, NamesOfSpecialFilesDoNotOpen) {
    const TempDir dir;
    const InFolder here(dir.root());
    ASSERT_EQ(mkfifo("fifo.plg", 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.plg"), 0);
    ASSERT_EQ(mkdir("box.plg", 0700), 0);
    // The name as written is a folder; read with `/` it is a file.
    ASSERT_EQ(mkdir("m\\f.plg", 0700), 0);
    dir.write("m/f.plg", "file");
    struct Case {
        std::string name;
        OpenFailure failure;
        std::vector<std::string> tried;
        std::string refused;
    };
    for (const Case& c : {
             Case{"fifo.plg", OpenFailure::NOT_A_FILE, {"fifo.plg"}, "fifo.plg"},
             Case{"zero.plg", OpenFailure::NOT_A_FILE, {"zero.plg"}, "zero.plg"},
             // Found by the lookup without regard to case.
             Case{"ZERO.PLG", OpenFailure::NOT_A_FILE, {"ZERO.PLG", "zero.plg"}, "zero.plg"},
             Case{"FIFO.plg", OpenFailure::NOT_A_FILE, {"FIFO.plg", "fifo.plg"}, "fifo.plg"},
             Case{"box.plg", OpenFailure::NOT_A_FILE, {"box.plg"}, "box.plg"},
             Case{"/dev/null", OpenFailure::NOT_A_FILE, {"/dev/null"}, "/dev/null"},
             Case{"m\\f.plg", OpenFailure::NONE, {"m\\f.plg", "m/f.plg"}, "m\\f.plg"},
             Case{"missing.plg", OpenFailure::NOT_FOUND, {"missing.plg"}, ""},
         }) {
        const NamedFile f = openStatementFile(c.name, PLAIN_FILE_NAME);
        EXPECT_EQ(f.failure, c.failure) << c.name;
        EXPECT_EQ(f.get() != nullptr, c.failure == OpenFailure::NONE) << c.name;
        EXPECT_EQ(f.tried, c.tried) << c.name;
        EXPECT_EQ(f.refused, c.refused) << c.name;
    }
    RegularOpen how = RegularOpen::OPENED;
    EXPECT_EQ(openRegularFile("fifo.plg", how), nullptr);
    EXPECT_EQ(how, RegularOpen::NOT_A_FILE);
    EXPECT_EQ(openRegularFile("missing.plg", how), nullptr);
    EXPECT_EQ(how, RegularOpen::MISSING);
    std::FILE* f = openRegularFile("m/f.plg", how);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(how, RegularOpen::OPENED);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
    EXPECT_STREQ(text, "file");
    std::fclose(f);
}

namespace {

// The text a TextInput reads from what openRepeatedFile gave.
std::string readRepeated(const NamedFile& f) {
    TextInput in(f.get(), f.shownName, f.limit);
    if (f.text) in.memory = *f.text;
    std::string text;
    for (int c; (c = readTextChar(in)) != TEXT_END;) text += static_cast<char>(c);
    return text;
}

} // namespace

// A small file that object statements name again and again is read once,
// and read again only when it changed; what the statement sees is the same
// either way.
TEST_F(FileLookupTest, ARepeatedSmallFileIsReadOnceWhileItIsUnchanged) {
    const TempDir dir;
    dir.write("Parts/Cube.plg", "cube 1\r\n");
    const InFolder here(dir.root());
    const NamedFile first = openRepeatedFile("PARTS\\CUBE", OBJECT_FILE_NAME);
    ASSERT_TRUE(first.text);
    EXPECT_EQ(first.get(), nullptr); // read whole and closed
    EXPECT_EQ(readRepeated(first), "cube 1\n");
    const std::vector<std::string> tried{"PARTS\\CUBE.plg", "PARTS/CUBE.plg", "Parts/Cube.plg"};
    EXPECT_EQ(first.tried, tried);
    EXPECT_EQ(first.shownName, "PARTS\\CUBE.plg");

    // Named again: the same text and names, from memory.
    const NamedFile again = openRepeatedFile("PARTS\\CUBE", OBJECT_FILE_NAME);
    EXPECT_EQ(again.text, first.text);
    EXPECT_EQ(again.tried, tried);
    EXPECT_EQ(again.shownName, first.shownName);
    EXPECT_EQ(again.limit.bytes, first.limit.bytes);

    // Another spelling is another name: found and read on its own.
    const NamedFile other = openRepeatedFile("parts/cube", OBJECT_FILE_NAME);
    EXPECT_NE(other.text, first.text);
    EXPECT_EQ(readRepeated(other), "cube 1\n");

    // The same size with another time, and another size: read anew.
    dir.write("Parts/Cube.plg", "cube 2\r\n");
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "Parts/Cube.plg", times, 0), 0);
    EXPECT_EQ(readRepeated(openRepeatedFile("PARTS\\CUBE", OBJECT_FILE_NAME)), "cube 2\n");
    dir.write("Parts/Cube.plg", "cube 33\n");
    EXPECT_EQ(readRepeated(openRepeatedFile("PARTS\\CUBE", OBJECT_FILE_NAME)), "cube 33\n");
    // A LoadPath makes other names of the same words.
    ASSERT_TRUE(setLoadPath("Parts"));
    EXPECT_EQ(openRepeatedFile("PARTS\\CUBE", OBJECT_FILE_NAME).failure, OpenFailure::NOT_FOUND);
    ASSERT_TRUE(setLoadPath(""));
    // Gone: not found, and warned about as any missing file.
    ASSERT_EQ(unlink("Parts/Cube.plg"), 0);
    const NamedFile gone = openRepeatedFile("PARTS\\CUBE", OBJECT_FILE_NAME);
    EXPECT_FALSE(gone);
    EXPECT_EQ(gone.failure, OpenFailure::NOT_FOUND);
}

// A file larger than KEPT_FILE_SIZE, and one of size 0 (whose size tells
// nothing), are read through their stream as every other named file.
TEST_F(FileLookupTest, LargeAndEmptyFilesAreNotKept) {
    const TempDir dir;
    const std::string large(KEPT_FILE_SIZE + 1, 'x');
    dir.write("large.plg", large);
    dir.write("empty.plg", "");
    dir.write("edge.plg", std::string(KEPT_FILE_SIZE, 'y'));
    const InFolder here(dir.root());
    for (int round = 0; round < 2; ++round) {
        const NamedFile big = openRepeatedFile("large", OBJECT_FILE_NAME);
        EXPECT_FALSE(big.text);
        ASSERT_NE(big.get(), nullptr);
        EXPECT_EQ(readRepeated(big), large);
        const NamedFile empty = openRepeatedFile("empty", OBJECT_FILE_NAME);
        EXPECT_FALSE(empty.text);
        EXPECT_NE(empty.get(), nullptr);
        EXPECT_TRUE(empty.limit.sizeUnknown);
        const NamedFile edge = openRepeatedFile("edge", OBJECT_FILE_NAME);
        EXPECT_TRUE(edge.text);
        EXPECT_EQ(readRepeated(edge), std::string(KEPT_FILE_SIZE, 'y'));
    }
}
