// Long lists written in blocks by several threads: the same text as one
// thread writes, in list order, and the text the format defines.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "driver/conversion.h"
#include "output/blocks.h"
#include "output/output.h"
#include "output/settings.h"
#include "readers/plgReader.h"
#include "scene/shape.h"
#include "scene/world.h"
#include "testSupport.h"
#include "vrml/shapeWriter.h"

namespace {

using Blocks = CleanState;

std::string printfFixed(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

// A Rep long enough for several blocks of each list (and an odd number of
// items in the last one), with its main list mixing points, lines, faces
// of 3 to 5 points, empty polygons and faces with detail polygons, so the
// blocks of faces skip other polygons at their edges.
Rep* longRep() {
    // About eight in eleven polygons are faces: enough of them for blocks.
    const std::size_t count = 3 * PARALLEL_MIN_ITEMS / 2 + 3 * BLOCK_ITEMS / 2 + 7;
    Rep* rep = createRep(static_cast<std::int32_t>(count), false);
    if (!rep) return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const auto k = static_cast<float>(i);
        // Negative values, values that round to -0.000000 and large ones.
        rep->vertices[i] = Vector{k * 0.37f - 9000.0f, (i % 7 == 0) ? -1e-7f : k * 1e3f,
                                  (i % 5 == 0) ? 0.0f : -k / 3.0f};
    }
    const auto last = static_cast<std::int32_t>(count - 1);
    for (std::int32_t n = 0; n < static_cast<std::int32_t>(count); ++n) {
        std::vector<std::int32_t> points;
        const int kind = n % 11;
        const int size = kind == 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 0 : 3 + n % 3;
        for (int k = 0; k < size; ++k) points.push_back((n * 7 + k * 13) % (last + 1));
        const std::int32_t p = createPolygon(*rep, std::span<const std::int32_t>(points));
        if (p == NO_POLYGON) return nullptr;
        rep->polygonStore[static_cast<std::size_t>(p)].colorIndex = n % 13;
        addPolygon(*rep, p);
        if (n % 17 == 3 && size >= 3) {
            const std::int32_t detail = createPolygon(*rep, std::span<const std::int32_t>(points));
            if (detail == NO_POLYGON) return nullptr;
            if (!addDetailPolygon(*rep, p, detail)) return nullptr;
        }
    }
    return rep;
}

// The Coordinate3 node of rep at the output scale 1, each number through
// the C library's "%f" (a zero is never written with a minus sign).
std::string expectedCoordinates(const Rep& rep) {
    std::string text = "\tCoordinate3 { point [\n";
    for (const Vector& v : rep.vertices) {
        std::string z = printfFixed(static_cast<double>(v.z) * -1.0);
        if (z == "-0.000000") z = "0.000000";
        std::string y = printfFixed(v.y);
        if (y == "-0.000000") y = "0.000000";
        text += "\t\t" + printfFixed(v.x) + " " + y + " " + z + ",\n";
    }
    text += "\t\t]\n\t}\n";
    return text;
}

std::string written(const Rep& rep, int threads) {
    WriterSettings settings;
    settings.outputScale = 1.0f;
    settings.threads = threads;
    Output out;
    writeRep(out, rep, nullptr, settings);
    return out.text;
}

} // namespace

TEST_F(Blocks, LongListsGiveTheSameTextOnAnyNumberOfThreads) {
    const Rep* rep = longRep();
    ASSERT_NE(rep, nullptr);
    ASSERT_EQ(rep->pointStore.width, 4); // more than 65,536 vertices
    const std::string one = written(*rep, 1);

    // The coordinates as C's printf writes them.
    const std::string coordinates = expectedCoordinates(*rep);
    EXPECT_EQ(one.compare(0, coordinates.size(), coordinates), 0);
    // The face set: every main-list face in list order, each "%d, " per
    // index and "-1, \n\t\t\t" after it, then one colour index a face.
    std::string faces = "\tIndexedFaceSet {\n\t\tcoordIndex [\n\t\t\t";
    std::string materials;
    std::size_t faceCount = 0;
    for (std::int32_t p = rep->polygons; p != NO_POLYGON;
         p = rep->polygonStore[static_cast<std::size_t>(p)].next) {
        const Polygon& polygon = rep->polygonStore[static_cast<std::size_t>(p)];
        if (polygon.pointCount < 3) continue;
        ++faceCount;
        for (const std::int32_t i : polygonPoints(*rep, p)) faces += std::to_string(i) + ", ";
        faces += "-1, \n\t\t\t";
        materials += "\t\t\t" + std::to_string(polygon.colorIndex) + ",\n";
    }
    ASSERT_GT(faceCount, PARALLEL_MIN_ITEMS); // the faces too come in blocks
    faces += "]\n\t\tmaterialIndex [\n" + materials + "\t\t]\n\t}\n";
    const std::size_t faceSet = one.find("\tIndexedFaceSet {\n");
    ASSERT_NE(faceSet, std::string::npos);
    EXPECT_EQ(one.substr(faceSet), faces);

    for (const int threads : {2, 3, 8, 64}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(written(*rep, threads) == one);
    }
}

TEST_F(Blocks, ThreadsWriteThroughTheSinkInOrder) {
    const Rep* rep = longRep();
    ASSERT_NE(rep, nullptr);
    const std::string one = written(*rep, 1);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        WriterSettings settings;
        settings.outputScale = 1.0f;
        settings.threads = 4;
        Output out(f);
        out.put("head\n");
        writeRep(out, *rep, nullptr, settings);
    }
    std::fflush(f);
    std::string file(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    ASSERT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
    std::fclose(f);
    EXPECT_TRUE(file == "head\n" + one);
}

TEST(WriteBlocks, KeepTheOrderOfTheBlocks) {
    for (const std::size_t blocks :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{300}}) {
        std::string expected;
        for (std::size_t b = 0; b < blocks; ++b) expected += std::to_string(b) + ";";
        for (const int threads : {1, 2, 5, 16}) {
            SCOPED_TRACE(std::to_string(blocks) + " blocks, threads " + std::to_string(threads));
            Output out;
            writeBlocks(out, threads, blocks, [](std::size_t b, TextBuffer& buffer) {
                // Blocks of uneven size and cost.
                for (std::size_t repeat = 0; repeat < (b % 5) * 200 + 1; ++repeat) {
                    const std::string item = repeat == 0 ? std::to_string(b) + ";" : "";
                    char* at = buffer.room(item.size());
                    buffer.commit(at + item.copy(at, item.size()));
                }
            });
            EXPECT_EQ(out.text, expected);
        }
    }
}

namespace {

// A PLG object of `vertices` vertices and `polygons` polygon lines, long
// enough that several threads parse its lines in batches. The lines mix
// colour forms, faces, lines and points, detail polygons (also right after
// a dropped main polygon), indices outside the vertices, markers, comments
// and blank lines; normals start part way through the vertices.
std::string largePlg(int vertices, int polygons, int claimedPolygons, const char* badLine) {
    std::string text =
        "big " + std::to_string(vertices) + " " + std::to_string(claimedPolygons) + "\n";
    for (int i = 0; i < vertices; ++i) {
        text += std::to_string(i % 1000) + "." + std::to_string(i % 7) + " " +
                std::to_string(-(i % 313)) + " " + std::to_string(i / 1000);
        if (i > vertices / 3 && i % 3 == 0) text += " 0 0 1";
        text += i % 101 == 0 ? "  # a comment\n\n" : "\n";
    }
    constexpr const char* COLOURS[] = {"0x1A05", "shaded_3_7", "0x8003", "glass_4_2", "4356"};
    for (int i = 0; i < polygons; ++i) {
        if (badLine && i == polygons / 2) {
            text += std::string(badLine) + "\n";
            continue;
        }
        const int a = (i * 7) % vertices, b = (i * 13 + 1) % vertices, c = (i * 31 + 2) % vertices;
        std::string line = std::string(COLOURS[i % 5]) + " ";
        switch (i % 9) {
        case 0: line += "1 " + std::to_string(a); break;
        case 1: line += "2 " + std::to_string(a) + " " + std::to_string(b); break;
        case 2: line += "3 " + std::to_string(a) + " " + std::to_string(vertices + i) + " 0"; break;
        case 3: line += "3 " + std::to_string(c) + " " + std::to_string(b) + " 1 d"; break;
        case 4: line += "4 " + std::to_string(a) + " 1 2"; break; // one index left out: 0
        default:
            line += "3 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
        }
        if (i % 23 == 0) line += " i";
        text += line + "\n";
    }
    return text;
}

} // namespace

TEST_F(Blocks, LargePlgFilesReadTheSameOnAnyNumberOfThreads) {
    struct Case {
        const char* what;
        int vertices, polygons, claimed;
        const char* badLine;
    };
    const Case cases[] = {
        {"complete", 60000, 120000, 120000, nullptr},
        {"ends early", 60000, 70000, 200000, nullptr},
        // Lines are taken 1,024 at a time: counts that fill their last take
        // exactly, and a file that ends right after a full take.
        {"whole takes of lines", 61440, 65536, 65536, nullptr},
        {"ends after a whole take", 61440, 65536, 200000, nullptr},
        {"a line with no count ends the load", 60000, 120000, 120000, "0x11 0"},
        {"too many indices, none given", 60000, 120000, 120000, "0x11 101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("big.plg", largePlg(c.vertices, c.polygons, c.claimed, c.badLine));
        dir.write("world.wld", "object big\n");
        const InFolder here(dir.root());
        std::string one;
        // Line by line first, then in chunks.
        for (const char* threads : {"1", "1", "2", "8"}) {
            SCOPED_TRACE(threads);
            auto conversion = std::make_unique<Conversion>();
            conversion->reading.plg.parallelMinLines = one.empty() ? SIZE_MAX : 50000;
            const RunResult run = convertIn(*conversion, {"-j", threads, "world.wld"});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            if (one.empty()) {
                one = run.out;
                // The object loads, or for a failing line does not.
                EXPECT_EQ(one.find("IndexedFaceSet") != std::string::npos, c.badLine == nullptr);
            } else {
                EXPECT_TRUE(run.out == one);
            }
        }
    }
}

// The lines read in chunks are the lines read one by one, on any number of
// threads, whatever the bytes around them: carriage returns, a Ctrl-Z, lines cut at
// 99 characters whose rest is a line of its own, comments after the
// numbers and markers, long runs of comment lines, blank space at a line's
// start, NUL bytes, a second representation, a last line without a line
// feed.
TEST_F(Blocks, OddLinesReadTheSameInChunksOnAnyNumberOfThreads) {
    const std::string plain = largePlg(3000, 6000, 6000, nullptr);
    const std::size_t polygons = plain.find("0x1A05");
    // Every step-th line feed replaced by ending, from the byte from on.
    const auto everyLine = [&](int step, const std::string& ending, std::size_t from = 0) {
        std::string text = plain.substr(0, from);
        int line = 0;
        for (std::size_t k = from; k < plain.size(); ++k) {
            if (plain[k] == '\n' && ++line % step == 0)
                text += ending;
            else
                text += plain[k];
        }
        return text;
    };
    const auto inserted = [&](std::size_t at, const std::string& piece) {
        std::string text = plain;
        return text.insert(text.find('\n', at) + 1, piece);
    };
    std::string longIndices = "0x1A05 60";
    for (int k = 0; k < 60; ++k) longIndices += " " + std::to_string(k);
    std::string commentLines;
    for (int k = 0; k < 3000; ++k) commentLines += "#" + std::string(97, 'c') + "\n";
    std::string twoReps = "##MULTI\n" + plain;
    twoReps += "small 3 1\n0 0 0\n1 0 0\n0 1 0\n0x11 3 0 1 2\n";
    struct Case {
        const char* what;
        std::string text;
        bool loads = true; // the lines added to the vertices fail as polygon lines
    };
    const Case cases[] = {
        {"carriage returns on every line", everyLine(1, "\r\n")},
        {"carriage returns on some lines", everyLine(37, "\r\n")},
        {"a carriage return inside a number", inserted(polygons + 9000, "0x11 3 1\r2 3 4\n")},
        {"a Ctrl-Z among the polygons", inserted(polygons + 40000, "\x1a")},
        {"cut lines among the polygons", everyLine(401, "\n" + longIndices + "\n", polygons)},
        {"cut lines among the vertices",
         everyLine(97, "\n1 2 3" + std::string(110, ' ') + "4 5 6\n"), false},
        {"comments after the numbers", everyLine(5, " # d i\n")},
        // Each line's comment found in turn, the last of a chunk's lines too;
        // a single one far from the others.
        {"comments right after every line's numbers", everyLine(1, "#i d\n")},
        {"one comment among the polygons", inserted(polygons + 30000, "0x11 3 1 2 3 #d i\n")},
        {"runs of comment lines", everyLine(1500, "\n" + commentLines)},
        {"blanks at the start", everyLine(3, "\n \t ")},
        {"NUL bytes", everyLine(211, std::string("\n1 2 \0 3\n", 10))},
        {"##MULTI", twoReps},
        {"no last line feed", plain.substr(0, plain.size() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("odd.plg", c.text);
        dir.write("world.wld", "object odd\n");
        const InFolder here(dir.root());
        RunResult one;
        bool first = true;
        // Line by line first, then in chunks.
        for (const char* threads : {"1", "1", "2", "8"}) {
            SCOPED_TRACE(threads);
            auto conversion = std::make_unique<Conversion>();
            conversion->reading.plg.parallelMinLines = first ? SIZE_MAX : 1000;
            const RunResult run = convertIn(*conversion, {"-j", threads, "world.wld"});
            if (first) {
                first = false;
                one = run;
                EXPECT_EQ(one.out.find("IndexedFaceSet") != std::string::npos, c.loads);
            } else {
                EXPECT_EQ(run.status, one.status);
                EXPECT_TRUE(run.out == one.out);
                EXPECT_EQ(run.err, one.err);
            }
        }
    }
}

// A load in chunks that runs short of storage part way goes on line by
// line, so that under every budget -j 1 and -j 8 write what the lines one
// by one give: the mesh whole, cut short where they are, or not at all.
TEST_F(Blocks, ChunksShortOfStorageKeepWhatLinesOneByOneKeep) {
    // Polygons of 3 to 8 points and another colour every 300 lines: points
    // and Surfaces are taken while the lines are added.
    std::string plg = "mesh 2000 6000\n";
    for (int k = 0; k < 2000; ++k) plg += std::to_string(k) + " " + std::to_string(k % 37) + " 0\n";
    for (int k = 0; k < 6000; ++k) {
        const int n = 3 + k % 6;
        plg += std::to_string(4096 + k / 300) + " " + std::to_string(n);
        for (int i = 0; i < n; ++i) plg += " " + std::to_string((k + i * 7) % 2000);
        plg += "\n";
    }
    TempDir dir;
    dir.write("mesh.plg", plg);
    dir.write("world.wld", "object mesh\n");
    const InFolder here(dir.root());
    std::size_t cutShort = 0;
    // In chunks, or line by line.
    const auto run = [&](const char* threads, long budget, bool inChunks) {
        auto conversion = std::make_unique<Conversion>();
        conversion->scene.budget.remaining = budget;
        conversion->reading.plg.parallelMinLines = inChunks ? 1 : SIZE_MAX;
        RunResult result = convertIn(*conversion, {"-j", threads, "world.wld"});
        cutShort += conversion->reading.plg.batchesCutShort;
        return result;
    };
    const std::string whole = run("1", -1, false).out;
    ASSERT_NE(whole.find("IndexedFaceSet"), std::string::npos);
    int kept = 0;
    for (long budget = 0; kept < 3; ++budget) {
        SCOPED_TRACE(budget);
        ASSERT_LT(budget, 1000);
        const RunResult lines = run("1", budget, false);
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            const RunResult chunks = run(threads, budget, true);
            EXPECT_EQ(chunks.status, lines.status);
            EXPECT_TRUE(chunks.out == lines.out);
        }
        if (lines.out == whole) ++kept;
    }
    // Some of the budgets ran out while the threads read.
    EXPECT_GT(cutShort, 0u);
}

TEST_F(Blocks, BlocksTooLongForTheirBuffersAreWrittenWhole) {
    // Numbers of 39 digits: a block of 16,384 such points is more text than
    // a thread's buffer holds, so the writing thread formats it again.
    const std::size_t count = PARALLEL_MIN_ITEMS + 100;
    Rep* rep = createRep(static_cast<std::int32_t>(count), false);
    ASSERT_NE(rep, nullptr);
    for (std::size_t i = 0; i < count; ++i) {
        const float big = (i % 3 == 0) ? 3e38f : 2e37f;
        rep->vertices[i] = Vector{big, -big, static_cast<float>(i)};
    }
    const std::string coordinates = expectedCoordinates(*rep);
    ASSERT_GT(coordinates.size() / ((count + BLOCK_ITEMS - 1) / BLOCK_ITEMS), BLOCK_BUFFER_SIZE);
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(written(*rep, threads) == coordinates);
    }
}
