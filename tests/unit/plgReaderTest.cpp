#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "readers/lines.h"
#include "readers/plgReader.h"
#include "readers/readSettings.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/text.h"
#include "testSupport.h"

namespace {

// A PLG text behind a stream, read as the object statement reads a file.
class PlgSource {
  public:
    // The length comes from text.size(), so NUL bytes inside the text reach the file too. tmpfile
    // opens a binary update stream, which keeps "\r\n" and Ctrl-Z as they are; the rewind is
    // needed both to read from the start and to switch the stream from writing to reading.
    explicit PlgSource(std::string_view text) : file_(std::tmpfile()) {
        std::fwrite(text.data(), 1, text.size(), file_);
        std::rewind(file_);
        in_ = std::make_unique<TextInput>(file_);
    }
    // Closing a stream made by tmpfile also deletes its file, so a test leaves nothing on disk.
    ~PlgSource() { std::fclose(file_); }
    // A copy would close the same stream a second time.
    PlgSource(const PlgSource&) = delete;
    PlgSource& operator=(const PlgSource&) = delete;
    // The input keeps its position between calls, so repeated loads walk through the objects of
    // one text until the result is nullptr.
    Shape* load() { return loadPlgShape(*in_); }
    TextInput& input() { return *in_; }

  private:
    std::FILE* file_;
    std::unique_ptr<TextInput> in_;
};

// One object of vertexCount vertices (x = 0, 1, 2, ...) and the given
// polygon lines, under the header name with its counts.
std::string object(std::string_view name, int vertexCount,
                   const std::vector<std::string>& polygons) {
    // Three vertices and one polygon under the name "t" start with the line "t 3 1". The polygon
    // count is taken from the list, so the header agrees with the lines that follow unless a test
    // writes its own text.
    std::string text = std::string(name) + " " + std::to_string(vertexCount) + " " +
                       std::to_string(polygons.size()) + "\n";
    // Vertex i has x = i, so the largest x of the bounds tells how many vertices were taken in.
    for (int i = 0; i < vertexCount; ++i) text += std::to_string(i) + " 0 0\n";
    for (const std::string& p : polygons) text += p + "\n";
    return text;
}

// Follows the next links from first, which may be the head of the main list or of a polygon's
// details, and gives store indices. An empty list starts at NO_POLYGON and gives an empty vector.
// New polygons are linked in at the head, so the last line of the file comes first.
std::vector<std::int32_t> listOf(const Rep& rep, std::int32_t first) {
    std::vector<std::int32_t> list;
    for (std::int32_t p = first; p != NO_POLYGON;
         p = rep.polygonStore[static_cast<std::size_t>(p)].next)
        list.push_back(p);
    return list;
}

// The points come in stored order, which is the reverse of the order in the file.
std::vector<std::int32_t> pointsOf(const Rep& rep, std::int32_t polygon) {
    std::vector<std::int32_t> points;
    for (const std::int32_t i : polygonPoints(rep, polygon)) points.push_back(i);
    return points;
}

// The only polygon of a one-polygon object.
const Polygon& onlyPolygon(const Shape& shape) {
    const Rep& rep = *shape.reps;
    // This has to be an EXPECT: the ASSERT macros return without a value and can't be used in a
    // function that returns one.
    EXPECT_EQ(listOf(rep, rep.polygons).size(), 1u);
    return polygonAt(rep, rep.polygons);
}

using PlgReader = CleanState;

TEST_F(PlgReader, MeaningfulLinesSkipCommentsAndBlankLines) {
    PlgSource src("# heading\n\n \t\v\f\ncube 1 0 # trailing\r\n   # indented comment\n1 2 3");
    char line[PLG_LINE_SIZE];
    ASSERT_TRUE(readPlgLine(line, src.input()));
    EXPECT_STREQ(line, "cube 1 0 ");
    ASSERT_TRUE(readPlgLine(line, src.input()));
    EXPECT_STREQ(line, "1 2 3");
    EXPECT_FALSE(readPlgLine(line, src.input()));
    EXPECT_FALSE(reading().plg.multiRep);
}

TEST_F(PlgReader, LinesAreReadInPiecesOf99Characters) {
    // The first 99 characters fill the buffer up to its terminating NUL. What is left of the line
    // is given by the next call as if it were a line of its own, without its line feed.
    const std::string longLine = std::string(99, 'a') + "tail\n";
    PlgSource src(longLine);
    char line[PLG_LINE_SIZE];
    ASSERT_TRUE(readPlgLine(line, src.input()));
    EXPECT_EQ(std::string(line), std::string(99, 'a'));
    ASSERT_TRUE(readPlgLine(line, src.input()));
    EXPECT_STREQ(line, "tail");
}

// readPlgLine as it reads a line copied piece by piece with readTextLine
// alone: the line feed dropped, "##MULTI" noted, the comment cut, blank
// lines skipped.
bool copiedPlgLine(char (&line)[PLG_LINE_SIZE], TextInput& in) {
    for (;;) {
        const int read = readTextLine(in, line, PLG_LINE_SIZE);
        if (read < 0) return false;
        auto length = static_cast<std::size_t>(read);
        if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        if (line[0] == '#' && equalsIgnoreCase(static_cast<const char*>(line), "##MULTI"))
            reading().plg.multiRep = true;
        if (auto* comment = static_cast<char*>(std::memchr(line, '#', length))) *comment = '\0';
        for (const char* p = line; *p != '\0'; ++p)
            if (!isCSpace(*p)) return true;
    }
}

// Most lines are read where the input's buffer holds them; the lines of any
// length, with carriage returns, tabs, NULs, comments and Ctrl-Z, and the
// lines that cross the end of the 64 KiB buffer, must come out as the
// copied pieces do, on the same line numbers.
TEST_F(PlgReader, LinesReadInTheBufferAreTheCopiedPieces) {
    std::mt19937 random(17);
    const std::string alphabet = "0123456789 -.eabxyz_";
    const std::string specials = std::string("\t\r#\0\v\f", 6);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        while (text.size() < 300000) {
            // Lengths around the 99-character limit come often.
            int length = static_cast<int>(random() % 120);
            if (random() % 3 == 0) length = 95 + static_cast<int>(random() % 8);
            for (int k = 0; k < length; ++k)
                text += random() % 16 == 0 ? specials[random() % specials.size()]
                                           : alphabet[random() % alphabet.size()];
            if (random() % 50 == 0) text += "##multi";
            text += random() % 40 == 0 ? "\r\n" : "\n";
        }
        // The first rounds end without a line feed, the last at a Ctrl-Z.
        if (round >= 4) text.insert(text.size() - 1000 * round, "\x1a");
        PlgSource inPlace(text), copied(text);
        char line[PLG_LINE_SIZE], expected[PLG_LINE_SIZE];
        for (long count = 0;; ++count) {
            reading().plg.multiRep = false;
            const bool got = readPlgLine(line, inPlace.input());
            const bool multi = reading().plg.multiRep;
            reading().plg.multiRep = false;
            const bool want = copiedPlgLine(expected, copied.input());
            ASSERT_EQ(got, want) << "line " << count;
            if (!got) break;
            ASSERT_STREQ(line, expected) << "line " << count;
            ASSERT_EQ(multi, reading().plg.multiRep);
            ASSERT_EQ(inPlace.input().line, copied.input().line);
            ASSERT_EQ(inPlace.input().lineFeeds, copied.input().lineFeeds);
            ASSERT_EQ(inPlace.input().lineCut, copied.input().lineCut);
            ASSERT_EQ(inPlace.input().lineLimit, copied.input().lineLimit);
        }
    }
}

TEST_F(PlgReader, MultiIsRecognisedOnlyAsTheWholeLine) {
    struct Case {
        const char* text;
        bool multi;
    };
    for (const Case& c :
         {Case{"##MULTI\n", true}, Case{"##multi\n", true}, Case{"##MuLtI", true},
          Case{"##MULTI\r\n", true}, Case{"##MULTI \n", false}, Case{" ##MULTI\n", false},
          Case{"##MULTI # note\n", false}, Case{"#MULTI\n", false}}) {
        SCOPED_TRACE(c.text);
        reading().plg.multiRep = false;
        PlgSource src(c.text);
        char line[PLG_LINE_SIZE];
        EXPECT_FALSE(readPlgLine(line, src.input())); // a comment line either way
        EXPECT_EQ(reading().plg.multiRep, c.multi);
    }
}

TEST_F(PlgReader, FileWithoutHeaderGivesNone) {
    // In the last text a Ctrl-Z in front ends the input, so the object behind it is not seen. That
    // literal is split because "\x1a" followed directly by the 'c' of "cube" would be read as one
    // longer hexadecimal escape.
    for (const char* text : {"", "# only a comment\n\n\t\n", "##MULTI\n",
                             "\x1a"
                             "cube 1 0\n0 0 0\n"}) {
        SCOPED_TRACE(text);
        PlgSource src(text);
        EXPECT_EQ(src.load(), nullptr);
    }
}

TEST_F(PlgReader, HeaderGivesSizeAndSorting) {
    struct Case {
        const char* header; // name and the fields after polygonCount
        int polygonCount;
        float size;
        int sorting;
    };
    for (const Case& c :
         {Case{"cube", 6, 0, 1}, Case{"cube", 5, 0, 0}, Case{"cube # 0 4", 5, 0, 0},
          Case{"cube", 0, 0, 0}, Case{"cube 0 4", 5, 0, 4}, Case{"cube 0 260", 5, 0, 4},
          Case{"cube 0 -1", 5, 0, 255}, Case{"cube 7", 5, 0, 0}, Case{"cube 7", 6, 0, 1},
          Case{"cube 0 x", 6, 0, 1}, Case{"cube 0 4 9 9", 6, 0, 4}, Case{"tri_250", 1, 250, 0},
          Case{"tri_x250", 1, 0, 0}, Case{"tri", 1, 0, 0}, Case{"my_cube_300", 1, 0, 0},
          Case{"cube_300_2", 1, 300, 0}, Case{"a_12b", 1, 12, 0}, Case{"_7", 1, 7, 0}}) {
        SCOPED_TRACE(c.header);
        std::string header(c.header);
        // The optional fields follow the counts.
        const std::size_t blank = header.find(' ');
        const std::string name = header.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : header.substr(blank);
        std::string text =
            name + " 3 " + std::to_string(c.polygonCount) + rest + "\n0 0 0\n1 0 0\n0 1 0\n";
        for (int i = 0; i < c.polygonCount; ++i) text += "0x11 3 0 1 2\n";
        PlgSource src(text);
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        const Rep& rep = *shape->reps;
        EXPECT_EQ(rep.size, c.size);
        EXPECT_EQ(int(rep.sorting), c.sorting);
        EXPECT_EQ(rep.vertexCount(), 3);
        EXPECT_EQ(listOf(rep, rep.polygons).size(), std::size_t(c.polygonCount));
    }
}

TEST_F(PlgReader, ObjectsWithoutMultiComeOneByOne) {
    PlgSource src(object("first", 8, {"0x11 4 0 1 2 3"}) + "# between\n\n" +
                  object("second", 2, {}));
    Shape* first = src.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(repCount(*first), 1);
    EXPECT_EQ(first->reps->vertexCount(), 8);
    Shape* second = src.load();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->reps->vertexCount(), 2);
    EXPECT_EQ(second->reps->polygons, NO_POLYGON);
    EXPECT_EQ(src.load(), nullptr);
    EXPECT_EQ(liveShapes(), (std::vector<const Shape*>{first, second}));
}

TEST_F(PlgReader, MultiGathersRepsInFileOrderWithOneMap) {
    for (const char* multi : {"##MULTI", "##multi"}) {
        SCOPED_TRACE(multi);
        PlgSource src(std::string(multi) + "\n" + object("lod_100", 3, {"0x1A05 3 0 1 2"}) +
                      object("lod_400", 4, {"0x1B07 3 0 1 2", "shaded_10_5 3 1 2 3"}) +
                      object("lod_200", 5, {"0x1B07 1 4"}));
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        ASSERT_EQ(repCount(*shape), 3);
        const Rep* a = shape->reps;
        const Rep* b = a->next;
        const Rep* c = b->next;
        EXPECT_EQ(a->size, 100);
        EXPECT_EQ(b->size, 400);
        EXPECT_EQ(c->size, 200);
        EXPECT_EQ(a->vertexCount(), 3);
        EXPECT_EQ(c->vertexCount(), 5);
        // One colour table for the whole load: 0x1A05 is 0 in every Rep.
        ASSERT_NE(shape->surfaceMap, nullptr);
        EXPECT_EQ(shape->surfaceMap->entryCount, 2);
        EXPECT_EQ(polygonAt(*a, a->polygons).colorIndex, 0);
        const std::vector<std::int32_t> bList = listOf(*b, b->polygons);
        ASSERT_EQ(bList.size(), 2u);
        EXPECT_EQ(polygonAt(*b, bList[0]).colorIndex, 0); // shaded_10_5, the last line
        EXPECT_EQ(polygonAt(*b, bList[1]).colorIndex, 1);
        EXPECT_EQ(polygonAt(*c, c->polygons).colorIndex, 1);
        // The bounds take in every Rep: x runs 0 .. 4.
        EXPECT_EQ(shape->boundsMax.x, 4);
        EXPECT_EQ(src.load(), nullptr);
    }
}

TEST_F(PlgReader, MultiWithTrailingBlankIsNotRecognised) {
    // With the blank behind it the marker is a plain comment, so each object becomes a Shape of
    // its own.
    PlgSource src("##MULTI \n" + object("a_1", 1, {}) + object("b_2", 1, {}));
    Shape* first = src.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(repCount(*first), 1);
    ASSERT_NE(src.load(), nullptr);
    EXPECT_EQ(src.load(), nullptr);
}

TEST_F(PlgReader, MultiMetAfterTheFirstObjectGathersTheRest) {
    // The marker acts from the load that meets it. The first load is complete after its own object
    // and keeps one Rep; the second finds the marker before its header and gathers b and c.
    PlgSource src(object("a", 1, {}) + "##MULTI\n" + object("b", 1, {}) + object("c", 1, {}));
    Shape* first = src.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(repCount(*first), 1);
    Shape* rest = src.load();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(repCount(*rest), 2);
    EXPECT_EQ(src.load(), nullptr);
}

TEST_F(PlgReader, VerticesTakeScaleAndOffsetRoundedOnceAfterTheAddition) {
    struct Case {
        const char* line;
        Vector scale, offset, expected;
    };
    const float tiny = std::ldexp(1.0f, -46);
    for (const Case& c : {
             Case{"1 2 3", {2, 2, 2}, {10, 0, 0}, {12, 4, 6}},
             Case{"1 2 3 0 0 1", {1, 1, 1}, {0, 0, 0}, {1, 2, 3}},
             Case{"  -1.5e1\t2,5 3",
                  {1, 1, 1},
                  {0, 0, 0},
                  {-15, 2, 0}},                                  // the comma ends the numbers
             Case{"1 2", {1, 1, 1}, {10, 10, 10}, {11, 12, 10}}, // a missing coordinate is 0
             Case{"x", {3, 3, 3}, {1, 2, 3}, {1, 2, 3}},
             // (1 + 2^-23)^2 - (1 + 2^-22) is 2^-46 in double; float steps would give 0.
             Case{"1.00000011920928955078125 0 0",
                  {1.00000011920928955078125f, 1, 1},
                  {-1.0000002384185791015625f, 0, 0},
                  {tiny, 0, 0}},
             // Read into a float first: 1 + 2^-24 rounds to 1, so the offset leaves 0.
             Case{"1.000000059604644775390625 0 0", {1, 1, 1}, {-1, 0, 0}, {0, 0, 0}},
         }) {
        SCOPED_TRACE(c.line);
        startAfresh();
        setLoadScale(c.scale.x, c.scale.y, c.scale.z);
        setLoadOffset(c.offset.x, c.offset.y, c.offset.z);
        PlgSource src(std::string("v 1 0\n") + c.line + "\n");
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        const Vector v = shape->reps->vertices.at(0);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
        EXPECT_EQ(v.z, c.expected.z);
    }
}

TEST_F(PlgReader, SixNumbersGiveVertexNormalsUnchanged) {
    setLoadScale(5, 5, 5);
    // The first vertex has three numbers and the second has six, so normals start in the middle of
    // the object, and vertex 0 must be given a zero normal afterwards.
    PlgSource src("n 4 0\n0 0 0\n1 2 3 0 0 5\n1 1 1\n2 2 2 1 2 3 4\n" + object("plain", 2, {}) +
                  "five 1 0\n1 2 3 4 5\n");
    Shape* withNormals = src.load();
    ASSERT_NE(withNormals, nullptr);
    const Rep& rep = *withNormals->reps;
    ASSERT_EQ(rep.vertexNormals.size(), 4u);
    // The position is scaled, 1 * 5 = 5, while the normal below keeps the 5 it had in the file.
    EXPECT_EQ(rep.vertices[1].x, 5);
    EXPECT_EQ(rep.vertexNormals[1].z, 5); // neither scaled nor normalised
    EXPECT_EQ(rep.vertexNormals[3].x, 1);
    EXPECT_EQ(rep.vertexNormals[3].z, 3); // numbers after the sixth are ignored
    // Vertices without a normal of their own get a zero one, which keeps the two arrays the same
    // length.
    for (int i : {0, 2}) {
        EXPECT_EQ(rep.vertexNormals[static_cast<std::size_t>(i)].x, 0);
        EXPECT_EQ(rep.vertexNormals[static_cast<std::size_t>(i)].z, 0);
    }
    Shape* plain = src.load();
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->reps->vertexNormals.empty());
    Shape* five = src.load();
    ASSERT_NE(five, nullptr);
    // Five numbers are one short of a normal, so the array stays empty just as for three.
    EXPECT_TRUE(five->reps->vertexNormals.empty());
}

TEST_F(PlgReader, PolygonIndicesAreStoredReversed) {
    struct Case {
        const char* line;
        std::vector<std::int32_t> points;
    };
    for (const Case& c :
         {Case{"0x11 4 0 1 2 3", {3, 2, 1, 0}}, Case{"0x11 4 0 1 2", {0, 2, 1, 0}},
          Case{"17 3 010 0x9 1", {1, 9, 8}}, Case{"0x11 1 7", {7}}, Case{"0x11 2 5 6", {6, 5}},
          Case{"0x11 3 1 2 3 4 5", {3, 2, 1}}, Case{"0x11\t3\t1\t2\t3", {3, 2, 1}},
          Case{"0x11 5 1 2 x 4", {0, 0, 0, 2, 1}}}) {
        SCOPED_TRACE(c.line);
        startAfresh();
        PlgSource src(object("p", 10, {c.line}));
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        const Polygon& polygon = onlyPolygon(*shape);
        EXPECT_EQ(polygon.pointCount, static_cast<std::int32_t>(c.points.size()));
        EXPECT_EQ(pointsOf(*shape->reps, shape->reps->polygons), c.points);
    }
}

TEST_F(PlgReader, PolygonNormalFollowsTheStoredOrder) {
    // File order 0 1 2 is stored 2 1 0: corner 0 of (0,1,0), (1,0,0), (0,0,0)
    // gives (C - B) x (A - B) = (-1,0,0) x (-1,1,0) = (0, 0, -1).
    PlgSource src("t 3 1\n0 0 0\n1 0 0\n0 1 0\n0x11 3 0 1 2\n");
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Vector n = computePolygonNormal(*shape->reps, shape->reps->polygons);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    // The sign shows the reversal: the file order 0 1 2 would give (-1,1,0) x (-1,0,0) = (0, 0,
    // 1).
    EXPECT_EQ(n.z, -1);
}

TEST(ColorWords, GiveTheCodeAndTheEndOfTheField) {
    struct Case {
        const char* line;
        ColorCode code;
        std::size_t end; // offset where the count n is read
    };
    // The code has the kind in its top four bits, H in the next four and V in the low byte:
    // shaded_10_5 is 0x1000 + 0xA00 + 5 = 0x1A05. Metal and glass shift V, so metal_2_31 ends in
    // 31 * 8 = 0xF8. An unknown word or a missing underscore gives code 1, and the field is then
    // passed over as a whole.
    for (const Case& c : {
             Case{"shaded_10_5 3 0 1 2", 0x1A05, 11},
             Case{"SHADED_10_5", 0x1A05, 11},
             Case{"metal_2_31 3", 0x22F8, 10},
             Case{"GLASS_1_4 3", 0x3120, 9},
             Case{"shaded_-1_300 3", 0x1F2C, 13},  // H & 15, V & 255
             Case{"metal_1_33 3", 0x2108, 10},     // V & 31, times 8
             Case{"glass_0x1F_010 3", 0x3F40, 14}, // integer literals
             Case{"indexed_3 3", 0x8003, 9},
             Case{"Indexed_0x8005 3", 0x8005, 14}, // N & 0x7FFF
             Case{"bogus_1_2 3", 1, 9},
             Case{"shaded 3", 1, 6},    // no underscore
             Case{"shaded_10 3", 1, 9}, // no second underscore
             Case{"indexed 3", 1, 7},
             Case{"shaded_x_5 3", 0x1005, 10}, // H that is no number counts as 0
             Case{"shaded_10_x 3", 0x1A00,
                  11}, // a last part that is no number: n follows the field
             Case{"indexed_x 3", 0x8000, 9},
             Case{"indexed_3x 3", 0x8003, 9},
             Case{"shaded_10_5x 3", 0x1A05, 11}, // n is read right after the digits
             Case{"shaded_10_ 3", 0x1A00, 10},
             Case{"  shaded_1_2 3", 0x1102, 12}, // white space before the field is passed over
         }) {
        SCOPED_TRACE(c.line);
        const ColorWords w = parseColorWords(c.line);
        EXPECT_EQ(w.code, c.code);
        // The end is a pointer into the given text, so the difference is the number of characters
        // used up. For "shaded_10_5x" it is 11, which leaves "x 3", where no count can be read.
        EXPECT_EQ(static_cast<std::size_t>(w.end - c.line), c.end);
    }
}

// The cache gives what parseColorWords gives, for fields met again, fields
// that share their length and their first, middle and last characters
// (one slot), fields longer than those it keeps, and the white space and
// text around them.
TEST(ColorWords, TheCacheGivesWhatDecodingGives) {
    std::mt19937 random(3);
    // Known words in several spellings, words that are not colours and an empty one, so that
    // refused fields go through the cache as well.
    const char* const words[] = {"shaded", "SHADED", "Metal", "glass", "indexed",
                                 "bogus",  "shade",  "",      "x"};
    // Signs, hexadecimal and octal forms, digits followed by letters, a digit that octal does not
    // have, and a number too long for an integer.
    const char* const parts[] = {
        "0",  "7", "10", "-1", "+3", "0x1F",   "010", "300",
        "33", "x", "",   "5x", "08", "0X8005", "-",   "99999999999999999999"};
    std::vector<std::string> fields;
    for (int k = 0; k < 400; ++k) {
        std::string field = words[random() % std::size(words)];
        const int underscores = static_cast<int>(random() % 4);
        for (int u = 0; u < underscores; ++u)
            field += std::string("_") + parts[random() % std::size(parts)];
        fields.push_back(field);
    }
    // 9 + 30 = 39 characters.
    fields.push_back("shaded_1_" + std::string(30, '2')); // longer than the cache keeps
    // One slot's worth, one after the other: the same length and the same
    // first, middle and last letters, or last letters 16 apart.
    const std::size_t sharing = fields.size();
    // All six have ten characters. 'A' and 'Q' are 16 apart in ASCII, and "shadedX1_1" differs
    // from the first field just in its missing underscore.
    for (const char* f :
         {"shaded_1_1", "shaded_2_1", "shaded_3_1", "shadedX1_1", "shaded_1_A", "shaded_1_Q"})
        fields.push_back(f);
    // One cache serves all rounds, so entries left by earlier fields are there to be found or
    // replaced.
    ColorWordCache cache;
    for (std::size_t k = 0; k < 30000; ++k) {
        // Fields met lately come back often.
        std::size_t pick = random() % 3 == 0 ? random() % fields.size() : random() % 8;
        // With six sharing fields, the first 18 rounds go through the group three times in order,
        // so each field is asked for right after another one that wants its slot.
        if (k < 3 * (fields.size() - sharing)) pick = sharing + k % (fields.size() - sharing);
        // White space before the field and text after it change from round to round, so an end
        // remembered as an offset in an earlier line would be wrong here.
        const std::string line = std::string(random() % 2 ? "" : " \t") + fields[pick] +
                                 (random() % 2 ? " 3 0 1 2" : "");
        SCOPED_TRACE(line);
        const ColorWords want = parseColorWords(line.c_str());
        const ColorWords got = cache.parse(line.c_str());
        ASSERT_EQ(got.code, want.code);
        // Compares pointers: a hit must give an end inside the present line, not inside the line
        // the entry was made from, which no longer exists.
        ASSERT_EQ(got.end, want.end);
    }
}

TEST_F(PlgReader, ColorsResolveThroughTheSurfacesOfTheLoad) {
    struct Expected {
        int type, hue, value;
    };
    // Each line's expected colorIndex; Surfaces in order of first use.
    PlgSource src(object("c", 3,
                         {"0x1A05 1 0", "shaded_10_5 1 0", "0x8003 1 0", "0x18003 1 0",
                          "indexed_3 1 0", "metal_2_31 1 0", "GLASS_1_4 1 0", "bogus_1_2 1 0",
                          "0x5A31 1 0", "0x5A32 1 0", "0x21A05 1 0", "0x0123 1 0"}));
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    std::vector<std::int32_t> indices;
    for (std::int32_t p : listOf(rep, rep.polygons))
        indices.insert(indices.begin(), polygonAt(rep, p).colorIndex);
    EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 0, 3, 3, 3, 1, 2, 3, 4, 4, 0, 5}));
    ASSERT_NE(shape->surfaceMap, nullptr);
    ASSERT_EQ(shape->surfaceMap->entryCount, 6);
    const Expected expected[] = {{1, 10, 5}, {2, 2, 0xF8},  {3, 1, 0x20},
                                 {0, 0, 1},  {5, 10, 0x30}, {0, 0, 2}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Surface* s = shape->surfaceMap->entries[static_cast<std::size_t>(i)];
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(int(s->type), expected[i].type);
        EXPECT_EQ(int(s->hue), expected[i].hue);
        EXPECT_EQ(int(s->value), expected[i].value);
        EXPECT_EQ(int(s->subValue), 0);
    }
    // The Surfaces made are entered in allSurfaces, and there are no others.
    EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 6);
}

TEST_F(PlgReader, IndexedColorsAloneGiveNoMap) {
    PlgSource src(object("i", 3, {"0x8003 3 0 1 2", "indexed_7 3 0 1 2"}));
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->surfaceMap, nullptr);
    EXPECT_EQ(scene().surfaces.allSurfaces, nullptr);
    EXPECT_EQ(polygonAt(*shape->reps, shape->reps->polygons).colorIndex, 7);
}

// No statement changes the colours of a PLG load, so loads share them: a
// Surface per colour code, a map per list of colours. Each goes when the
// last Shape that holds it is released.
TEST_F(PlgReader, LoadsShareTheSurfacesAndMapsOfTheirColors) {
    PlgSource src(object("a", 1, {"0x1A05 1 0"}) + object("b", 1, {"0x2A05 1 0", "0x1A05 1 0"}) +
                  object("c", 1, {"shaded_10_5 1 0"}) + object("d", 1, {"6661 1 0", "0x2A05 1 0"}));
    Shape* a = src.load();
    Shape* b = src.load();
    Shape* c = src.load();
    Shape* d = src.load();
    ASSERT_TRUE(a && b && c && d);
    EXPECT_EQ(a->surfaceMap->entryCount, 1);
    ASSERT_EQ(b->surfaceMap->entryCount, 2);
    EXPECT_EQ(int(b->surfaceMap->entries[0]->type), 2);
    EXPECT_EQ(b->surfaceMap->entries[1], a->surfaceMap->entries[0]); // the same code
    EXPECT_EQ(polygonAt(*b->reps, b->reps->polygons).colorIndex, 1);
    EXPECT_EQ(c->surfaceMap, a->surfaceMap); // the same colours, written otherwise
    ASSERT_NE(d->surfaceMap, b->surfaceMap); // the same colours in another order
    EXPECT_EQ(d->surfaceMap->entries[0], b->surfaceMap->entries[1]);
    EXPECT_EQ(d->surfaceMap->entries[1], b->surfaceMap->entries[0]);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 2);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 3);

    SurfaceMap* const shared = a->surfaceMap;
    releasePlgShape(a);
    EXPECT_EQ(c->surfaceMap, shared);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 3);
    releasePlgShape(c);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 2);
    releasePlgShape(b);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 1);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 2); // d holds both
    releasePlgShape(d);
    EXPECT_EQ(scene().surfaces.allSurfaceMaps, nullptr);
    EXPECT_EQ(scene().surfaces.allSurfaces, nullptr);

    // Released, a colour is made afresh for the next load that meets it.
    PlgSource again(object("e", 1, {"0x1A05 1 0"}));
    Shape* e = again.load();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(int(e->surfaceMap->entries[0]->hue), 10);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 1);
}

// Many maps of one load each: the table that finds the shared maps grows and
// forgets maps as they go, and still finds every one that is left.
TEST_F(PlgReader, SharedMapsAreFoundAmongMany) {
    std::string text;
    constexpr int MAPS = 300;
    for (int k = 0; k < MAPS; ++k)
        text += object("o", 1, {std::to_string(0x1000 + k) + " 1 0", "0x2A05 1 0"});
    PlgSource first(text), second(text);
    std::vector<Shape*> kept;
    for (int k = 0; k < MAPS; ++k) kept.push_back(first.load());
    for (int k = 0; k < MAPS; ++k) {
        Shape* const made = second.load();
        ASSERT_NE(made, nullptr);
        ASSERT_NE(kept[static_cast<std::size_t>(k)], nullptr);
        EXPECT_EQ(made->surfaceMap, kept[static_cast<std::size_t>(k)]->surfaceMap);
        // Every other map loses both its Shapes.
        if (k % 2 == 0) {
            releasePlgShape(made);
            releasePlgShape(kept[static_cast<std::size_t>(k)]);
            kept[static_cast<std::size_t>(k)] = nullptr;
        }
    }
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), MAPS / 2);
    EXPECT_EQ(listLength(scene().surfaces.allSurfaces), MAPS / 2 + 1);
    PlgSource third(text);
    for (int k = 0; k < MAPS; ++k) {
        Shape* const made = third.load();
        ASSERT_NE(made, nullptr);
        if (kept[static_cast<std::size_t>(k)]) {
            EXPECT_EQ(made->surfaceMap, kept[static_cast<std::size_t>(k)]->surfaceMap);
        }
    }
    EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), MAPS);
}

TEST_F(PlgReader, MoreThan200ColorsAreAllKept) {
    std::vector<std::string> lines;
    // The codes 4096 to 4395 are written in decimal and all differ, so line k must get entry k.
    for (int k = 0; k < 300; ++k) lines.push_back(std::to_string(0x1000 + k) + " 1 0");
    lines.push_back("4096 1 0"); // 0x1000 again
    PlgSource src(object("many", 1, lines));
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->surfaceMap->entryCount, 300);
    const Rep& rep = *shape->reps;
    const std::vector<std::int32_t> list = listOf(rep, rep.polygons); // newest first
    // 300 different lines and the repeated one. Line k is at position 300 - k, and position 0 is
    // the repeated 0x1000, which must find entry 0 again.
    ASSERT_EQ(list.size(), 301u);
    EXPECT_EQ(polygonAt(rep, list[0]).colorIndex, 0);
    for (int k = 0; k < 300; ++k)
        EXPECT_EQ(polygonAt(rep, list[static_cast<std::size_t>(300 - k)]).colorIndex, k);
    const Surface* last = shape->surfaceMap->entries[299]; // 0x1000 + 299 = 0x112B
    EXPECT_EQ(int(last->hue), 1);
    EXPECT_EQ(int(last->value), 0x2B);
}

TEST_F(PlgReader, MarkerWords) {
    struct Case {
        const char* line;
        bool flagI, detail;
    };
    for (const Case& c :
         {Case{"0x11 3 0 1 2 i", true, false}, Case{"0x11 3 0 1 2 inner", true, false},
          Case{"0x11 3 0 1 2 d", false, true}, Case{"0x11 3 0 1 2 5\tdetail", false, true},
          Case{"0x11 3 0 1 2 x i d", true, true}, Case{"0x11 3 0 1 2 D I", false, false},
          Case{"0x11 3 0 1 2 # d", false, false}, Case{"0x11 3 0 1 2 xd", false, false},
          Case{"0x11 3 0 1 2d", false, true}, Case{"0x11 3 0 1 d", false, true}}) {
        SCOPED_TRACE(c.line);
        startAfresh();
        // A main polygon first, so that a detail polygon goes into its list.
        PlgSource src(object("m", 3, {"0x11 3 0 1 2", c.line}));
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        const Rep& rep = *shape->reps;
        const std::vector<std::int32_t> mains = listOf(rep, rep.polygons);
        ASSERT_EQ(mains.size(), c.detail ? 1u : 2u);
        const std::int32_t marked = c.detail ? polygonDetails(rep, mains[0]) : mains[0];
        ASSERT_NE(marked, NO_POLYGON);
        EXPECT_EQ((polygonAt(rep, marked).flags & POLYGON_FLAG_I) != 0, c.flagI);
        EXPECT_EQ(polygonAt(rep, mains.back()).flags, 0);
    }
}

TEST_F(PlgReader, DetailPolygonsAreFiledUnderTheLastMainPolygon) {
    // Lines: 0 d, 1 d, 2 main, 3 d, 4 d, 5 main, 6 d.
    PlgSource src(
        object("d", 8, {"1 1 0 d", "1 1 1 d", "1 1 2", "1 1 3 d", "1 1 4 d", "1 1 5", "1 1 6 d"}));
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    auto vertexOf = [&](std::int32_t p) { return pointsOf(rep, p).at(0); };
    std::vector<std::int32_t> mains;
    for (std::int32_t p : listOf(rep, rep.polygons)) mains.push_back(vertexOf(p));
    // Detail polygons before any main one go to the main list and do not
    // become the last main polygon.
    EXPECT_EQ(mains, (std::vector<std::int32_t>{5, 2, 1, 0}));
    auto detailsOf = [&](std::int32_t mainVertex) {
        std::vector<std::int32_t> d;
        for (std::int32_t p : listOf(rep, rep.polygons))
            if (vertexOf(p) == mainVertex)
                for (std::int32_t q : listOf(rep, polygonDetails(rep, p))) d.push_back(vertexOf(q));
        return d;
    };
    EXPECT_EQ(detailsOf(2), (std::vector<std::int32_t>{4, 3}));
    EXPECT_EQ(detailsOf(5), (std::vector<std::int32_t>{6}));
    EXPECT_TRUE(detailsOf(0).empty());
}

// Storage that runs out while detail polygons are filed fails the load as
// any other shortage does, line by line and in chunks on threads alike;
// under the first budget that loads the file every detail list is whole.
TEST_F(PlgReader, DetailPolygonsShortOfStorageFailTheLoad) {
    // Main polygons 0 to 299; after every third, two details.
    std::vector<std::string> lines;
    for (int k = 0; k < 300; ++k) {
        lines.push_back("0x11 1 " + std::to_string(k % 7));
        if (k % 3 == 0) {
            lines.push_back("0x11 1 1 d");
            lines.push_back("0x11 2 2 3 d");
        }
    }
    const std::string text = object("m", 8, lines);
    for (const bool inChunks : {false, true}) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(inChunks);
            SCOPED_TRACE(threads);
            Shape* shape = nullptr;
            for (long budget = 0; !shape; ++budget) {
                ASSERT_LT(budget, 1000);
                startAfresh();
                reading().plg.parallelMinLines = inChunks ? 1 : SIZE_MAX;
                scene().budget.remaining = budget;
                PlgSource src(text);
                shape = loadPlgShape(src.input(), ReadSettings{threads});
                EXPECT_TRUE(shape || scene().storage.exhausted.load());
            }
            const Rep& rep = *shape->reps;
            const std::vector<std::int32_t> mains = listOf(rep, rep.polygons);
            ASSERT_EQ(mains.size(), 300u);
            EXPECT_EQ(rep.polygonStore.size(), 500u); // no record outside the lists
            for (std::size_t k = 0; k < 300; ++k) {
                std::vector<std::vector<std::int32_t>> details;
                for (const std::int32_t d : listOf(rep, polygonDetails(rep, mains[299 - k])))
                    details.push_back(pointsOf(rep, d));
                if (k % 3 == 0)
                    EXPECT_EQ(details, (std::vector<std::vector<std::int32_t>>{{3, 2}, {1}})) << k;
                else
                    EXPECT_TRUE(details.empty()) << k;
            }
        }
    }
}

TEST_F(PlgReader, ShapeBoundsCoverTheVertices) {
    PlgSource src("b 3 0\n-1 0 5\n3 2 5\n1 1 5\n");
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    expectBounds(*shape, {-1, 0, 5}, {3, 2, 5}, {1, 1, 5}, std::sqrt(5.0f));
}

TEST_F(PlgReader, FailuresGiveNone) {
    for (const std::string& text : {
             object("zero", 3, {"0x11 0"}),
             object("negative", 3, {"0x11 -2 0 1"}),
             object("nocount", 3, {"0x11"}),
             object("wordcount", 3, {"shaded_1_2x 3 0 1 2"}), // n is read right after the 2: none
             object("huge", 3, {"0x11 200"}),                 // announces 200, gives none
             std::string("novertices 0 0\n"),
             std::string("negative -1 1\n0 0 0\n0x11 1 0\n"),
             std::string("cube\n0 0 0\n"),
             "##MULTI\n" + object("a", 1, {}) + "b 0 0\n",
         }) {
        SCOPED_TRACE(text);
        startAfresh();
        PlgSource src(text);
        EXPECT_EQ(src.load(), nullptr);
    }
}

// A load that gives none keeps nothing it built: no Shape, no Surface, no
// map; what earlier loads gave stays as it was.
TEST_F(PlgReader, AFailedLoadKeepsNothingItBuilt) {
    const std::string good = object("good", 3, {"0x1A05 3 0 1 2", "0x2B07 3 2 1 0"});
    for (const std::string& failing : {
             object("zero", 3, {"0x1A05 3 0 1 2", "0x1B06 1 0", "0x11 0"}),
             object("huge", 3, {"0x1C05 3 0 1 2", "0x11 200"}),
             object("nocount", 3, {"0x1A05 3 0 1 2", "0x11"}),
             std::string("novertices 0 0\n"),
             "##MULTI\n" + object("a_1", 3, {"0x1A05 1 0", "0x1D05 1 1"}) + "b_2 0 0\n",
             "##MULTI\n" + object("a_1", 3, {"0x1A05 1 0"}) + object("b_2", 2, {"0x11 0"}),
         }) {
        SCOPED_TRACE(failing);
        startAfresh();
        PlgSource src(good + failing);
        Shape* first = src.load();
        ASSERT_NE(first, nullptr);
        Surface* const firstSurfaces = scene().surfaces.allSurfaces;
        EXPECT_EQ(src.load(), nullptr);
        EXPECT_EQ(liveShapes(), std::vector<const Shape*>{first});
        EXPECT_EQ(scene().surfaces.allSurfaces, firstSurfaces);
        EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 2);
        EXPECT_EQ(listLength(scene().surfaces.allSurfaceMaps), 1);
        // The Shape given before is whole.
        EXPECT_EQ(first->reps->vertices.size(), 3u);
        EXPECT_EQ(listOf(*first->reps, first->reps->polygons).size(), 2u);
        ASSERT_EQ(first->surfaceMap->entryCount, 2);
        EXPECT_EQ(int(first->surfaceMap->entries[1]->hue), 11);
        // The records freed serve the next load, which starts from their
        // defaults.
        PlgSource again(object("again", 2, {"0x1A05 2 0 1"}));
        Shape* next = again.load();
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->reps->next, nullptr);
        EXPECT_EQ(next->reps->vertices.size(), 2u);
        EXPECT_TRUE(next->reps->vertexNormals.empty());
        EXPECT_EQ(listOf(*next->reps, next->reps->polygons).size(), 1u);
        ASSERT_EQ(next->surfaceMap->entryCount, 1);
        EXPECT_EQ(int(next->surfaceMap->entries[0]->hue), 10);
        EXPECT_EQ(shapeCount(), 2);
        // 0x1A05 is the first load's Surface.
        EXPECT_EQ(next->surfaceMap->entries[0], first->surfaceMap->entries[0]);
        EXPECT_EQ(listLength(scene().surfaces.allSurfaces), 2);
    }
}

TEST_F(PlgReader, FileEndingInsideAnObjectKeepsWhatWasRead) {
    {
        PlgSource src("short 5 2\n0 0 0\n1 0 0\n2 0 0\n");
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->reps->vertexCount(), 3);
        EXPECT_EQ(shape->reps->vertices.size(), 3u);
        EXPECT_EQ(shape->reps->polygons, NO_POLYGON);
        EXPECT_EQ(shape->boundsMax.x, 2);
        EXPECT_EQ(src.load(), nullptr);
    }
    {
        PlgSource src("short 3 4\n0 0 0\n1 0 0\n0 1 0\n0x11 3 0 1 2\n0x12 2 0 1");
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(listOf(*shape->reps, shape->reps->polygons).size(), 2u);
        EXPECT_EQ(shape->surfaceMap->entryCount, 2);
    }
    {
        PlgSource src("onlyheader 4 1\n# no vertex\n");
        EXPECT_EQ(src.load(), nullptr);
    }
    {
        // The last representation has no vertex: it is dropped, the others stay.
        PlgSource src("##MULTI\n" + object("a_1", 2, {"0x11 2 0 1"}) + "b_2 3 1\n");
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(repCount(*shape), 1);
        EXPECT_EQ(shape->reps->size, 1);
    }
}

TEST_F(PlgReader, HeaderWithoutPolygonCountHasNoPolygons) {
    // The next line is the header of the next object.
    PlgSource src("first 2\n0 0 0\n1 1 1\nsecond 1 0\n5 5 5\n");
    Shape* first = src.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reps->vertexCount(), 2);
    EXPECT_EQ(first->reps->polygons, NO_POLYGON);
    Shape* second = src.load();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->reps->vertices.at(0).x, 5);
}

TEST_F(PlgReader, CountsAboveOneHundredKeepOnlyTheGivenIndices) {
    struct Case {
        const char* line;
        std::vector<std::int32_t> points;
    };
    const std::vector<std::int32_t> hundred = [] {
        std::vector<std::int32_t> v(97, 0);
        v.insert(v.end(), {2, 1, 0});
        return v;
    }();
    for (const Case& c :
         {Case{"0x11 100 0 1 2", hundred}, Case{"0x11 101 0 1 2", {2, 1, 0}},
          Case{"0x11 2000000000 0 1 2 i", {2, 1, 0}}, Case{"0x11 0x7FFFFFFF 4 d", {4}}}) {
        SCOPED_TRACE(c.line);
        startAfresh();
        PlgSource src(object("big", 5, {"0x11 1 0", c.line}));
        Shape* shape = src.load();
        ASSERT_NE(shape, nullptr);
        const Rep& rep = *shape->reps;
        ASSERT_EQ(rep.polygonStore.size(), 2u);
        const auto last = static_cast<std::int32_t>(rep.polygonStore.size() - 1);
        EXPECT_EQ(pointsOf(rep, last), c.points);
        EXPECT_LT(rep.pointStore.capacity(), 1000u);
    }
}

TEST_F(PlgReader, ClaimedCountsDoNotReserveMemory) {
    PlgSource src("huge 2000000000 2000000000\n0 0 0 0 0 1\n1 1 1\n");
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    EXPECT_EQ(rep.vertexCount(), 2);
    EXPECT_LT(rep.vertices.capacity(), 1000u);
    EXPECT_LT(rep.vertexNormals.capacity(), 1000u);
    EXPECT_EQ(rep.vertexNormals.size(), 2u);

    PlgSource polygons("p 3 2000000000\n0 0 0\n1 0 0\n0 1 0\n0x11 3 0 1 2\n0x11 3 2 1 0\n");
    Shape* withPolygons = polygons.load();
    ASSERT_NE(withPolygons, nullptr);
    EXPECT_EQ(listOf(*withPolygons->reps, withPolygons->reps->polygons).size(), 2u);
    EXPECT_LT(withPolygons->reps->polygonStore.capacity(), 1000u);
}

TEST_F(PlgReader, StorageIsReservedFromTheCountsTheFileCanHold) {
    // The file holds what the header claims: everything fits at once.
    PlgSource exact("t 4 3\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n0x11 3 0 1 2\n0x11 3 0 2 3\n"
                    "0x11 4 0 1 2 3\n");
    Shape* shape = exact.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    // Equality, not just an upper limit: the vectors must be reserved once for the claimed counts
    // and not grow past them.
    EXPECT_EQ(rep.vertices.capacity(), 4u);
    EXPECT_EQ(rep.polygonStore.capacity(), 3u);
    // 3 + 3 + 4 indices.
    EXPECT_EQ(rep.pointStore.size(), 10u);
    EXPECT_EQ(rep.pointStore.width, 1);

    // Lines of 6 bytes that give 100 indices each: the points grow in one
    // step to what the rest of the file needs, not by doubling.
    std::string lines = "w 1 3000\n0 0 0\n";
    // "1 100" gives no index, so it stands for 100 zeros, and 3000 such lines make 300000 points
    // from 18000 bytes.
    for (int i = 0; i < 3000; ++i) lines += "1 100\n";
    PlgSource hundreds(lines);
    Shape* wide = hundreds.load();
    ASSERT_NE(wide, nullptr);
    const PointStore& points = wide->reps->pointStore;
    EXPECT_EQ(points.size(), 300000u);
    EXPECT_EQ(points.width, 1);
    // Growth by doubling could leave almost as much spare room as there are points; this allows no
    // more than two polygons' worth.
    EXPECT_LE(points.capacity(), points.size() + 2 * 100);
}

TEST_F(PlgReader, PolygonsOutsideTheVerticesAreDropped) {
    // Vertex indices 0 .. 2 exist. The dropped lines still enter their colours.
    PlgSource src(
        object("r", 3,
               {"0x1A01 3 0 1 3", "0x11 3 0 1 -1", "0x1A02 3 0 1 2", "0x1A03 3 0 1 0x7FFFFFFF",
                "0x1A04 2 0 9 d", "0x1A05 2 0 2 d", "0x1A06 1 2"}));
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    const std::vector<std::int32_t> mains = listOf(rep, rep.polygons);
    ASSERT_EQ(mains.size(), 2u);
    EXPECT_EQ(polygonAt(rep, mains[0]).colorIndex, 6); // 0x1A06
    EXPECT_EQ(polygonAt(rep, mains[1]).colorIndex, 2); // 0x1A02
    // The detail polygon after a dropped main polygon belongs to it and goes too.
    EXPECT_EQ(polygonDetails(rep, mains[1]), NO_POLYGON);
    EXPECT_EQ(polygonDetails(rep, mains[0]), NO_POLYGON);
    EXPECT_EQ(shape->surfaceMap->entryCount, 7);
    for (const Polygon& p : rep.polygonStore)
        for (std::int32_t i :
             pointsOf(rep, static_cast<std::int32_t>(&p - rep.polygonStore.data())))
            EXPECT_TRUE(i >= 0 && i < rep.vertexCount());
}

TEST_F(PlgReader, DetailAfterAKeptMainSurvivesADroppedDetail) {
    PlgSource src(object("k", 3, {"0x11 3 0 1 2", "0x11 1 5 d", "0x11 1 1 d"}));
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    const std::vector<std::int32_t> details = listOf(rep, polygonDetails(rep, rep.polygons));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(pointsOf(rep, details[0]), std::vector<std::int32_t>{1});
}

TEST_F(PlgReader, LongPolygonLineContinuesAsTheNextLine) {
    // 99 characters of the first polygon, then the rest of the line is the second.
    std::string first = "0x11 3 0 1 2";
    // The blanks fill the piece to exactly 99 characters, so the next one starts at "0x12" and is
    // read as the second polygon the header asks for.
    first.resize(99, ' ');
    PlgSource src("l 3 2\n0 0 0\n1 0 0\n0 1 0\n" + first + "0x12 1 2 i\n");
    Shape* shape = src.load();
    ASSERT_NE(shape, nullptr);
    const Rep& rep = *shape->reps;
    const std::vector<std::int32_t> list = listOf(rep, rep.polygons);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(pointsOf(rep, list[0]), std::vector<std::int32_t>{2});
    EXPECT_NE(polygonAt(rep, list[0]).flags & POLYGON_FLAG_I, 0);
    // Both polygons came out of one line of text, and no rest of it is taken for another header.
    EXPECT_EQ(src.load(), nullptr);
}

TEST_F(PlgReader, LoadScaleAndOffsetStayUntilSetAgain) {
    setLoadScale(2, 3, 4);
    setLoadOffset(1, 1, 1);
    PlgSource src(object("a", 2, {}) + object("b", 2, {}));
    ASSERT_NE(src.load(), nullptr);
    Shape* second = src.load();
    ASSERT_NE(second, nullptr);
    // Vertex 1 is (1, 0, 0): 1 * 2 + 1 = 3 in x, 0 * 3 + 1 = 1 in y and 0 * 4 + 1 = 1 in z. The
    // second Shape is checked to show that the first load did not reset the settings.
    EXPECT_EQ(second->reps->vertices[1].x, 3);
    EXPECT_EQ(second->reps->vertices[1].y, 1);
    EXPECT_EQ(second->reps->vertices[1].z, 1);
}

} // namespace
