#include "readers/plgReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include "readers/colorWords.h"
#include "readers/lines.h"
#include "readers/numbers.h"
#include "readers/plgBatches.h"
#include "readers/readingState.h"
#include "readers/warnings.h"
#include "scene/pool.h"
#include "scene/sceneState.h"
#include "scene/shape.h"
#include "scene/text.h"

void setLoadScale(float sx, float sy, float sz) { reading().plg.loadScale = Vector{sx, sy, sz}; }

void setLoadOffset(float ox, float oy, float oz) { reading().plg.loadOffset = Vector{ox, oy, oz}; }

namespace {

// A meaningful line (see readPlgLine): its text, NUL-terminated before
// limit, either in the input's buffer (valid until the next read) or in
// the caller's scratch array; text is nullptr at the end of the file.
struct PlgLine {
    const char* text = nullptr;
    const char* limit = nullptr;
};
PlgLine nextPlgLine(char (&scratch)[PLG_LINE_SIZE], TextInput& in);

// A polygon line that announces more indices than this keeps only those
// that it gives: a 99-character line cannot hold more than about fifty.
constexpr int MAX_FILLED_POINTS = 100;

// lastMain of a Rep whose last main polygon pointed outside the vertices
// and was dropped: the detail polygons that follow it belong to it and are
// dropped as well.
constexpr std::int32_t DROPPED_POLYGON = -2;

LoadSurfaces& loadSurfaces() { return reading().plg.loadSurfaces; }

void beginLoadSurfaces() {
    loadSurfaces().surfaces.clear();
    if (++loadSurfaces().load == 0) {
        std::memset(loadSurfaces().stamp, 0, sizeof loadSurfaces().stamp);
        loadSurfaces().load = 1;
    }
}

// Gives up the load's hold on the Surfaces it met: those that no map holds
// are released.
void dropLoadSurfaces() {
    for (Surface* s : loadSurfaces().surfaces) dropCodeSurface(s);
    loadSurfaces().surfaces.clear();
}

// Appends to one of the growing arrays of a load; false when storage runs out.
template <class T> bool append(std::vector<T>& v, const T& item) noexcept {
    return tryAppend(v, item);
}

// The colorIndex of a ColorCode that is no indexed colour: the position of
// the first Surface of this load with the same type, hue and value, taken
// and appended when there is none; -1 when storage runs out. The Surface is
// the one of its code that every load shares.
std::int32_t resolveColor(ColorCode code) {
    Surface scratch{};
    (void)decodeColorCode(code, &scratch); // fills scratch, and returns it
    // type and hue are 4-bit fields, so the three fit in 16 bits.
    const unsigned key =
        (unsigned{scratch.type} << 12) | (unsigned{scratch.hue} << 8) | scratch.value;
    if (loadSurfaces().stamp[key] == loadSurfaces().load) return loadSurfaces().position[key];
    // The first code of the three, for the material's name.
    Surface* surface = useCodeSurface(code);
    if (!surface) return -1;
    if (!append(loadSurfaces().surfaces, surface)) {
        dropCodeSurface(surface); // the line may be tried again
        return -1;
    }
    const auto position = static_cast<std::int32_t>(loadSurfaces().surfaces.size() - 1);
    loadSurfaces().stamp[key] = loadSurfaces().load;
    loadSurfaces().position[key] = position;
    return position;
}

struct Header {
    int vertexCount = 0; // missing counts are 0
    int polygonCount = 0;
    std::uint8_t sorting = 0;
    float size = 0;
    int countsGiven = 0;   // of the two counts
    std::string_view name; // the header's first word, inside the line read
};

WarningPlace placeOf(const TextInput& in) { return WarningPlace{in.name, in.line}; }
WarningPlace placeOf(const TextInput* in) { return in ? placeOf(*in) : WarningPlace{}; }

const char* skipCSpace(const char* p) {
    while (isCSpace(*p)) ++p;
    return p;
}

// The text at p up to the next white space, for warnings.
std::string_view wordAt(const char* p) {
    p = skipCSpace(p);
    const char* end = p;
    while (*end != '\0' && !isCSpace(*end)) ++end;
    return {p, static_cast<std::size_t>(end - p)};
}

// Read as sscanf("%s %d %d %d %d") reads it: a word, then up to four
// decimal integers, stopping at the first that is not there.
Header readHeader(const char* line, const TextInput& in) {
    const char* p = line;
    while (isCSpace(*p)) ++p;
    const char* name = p;
    while (*p != '\0' && !isCSpace(*p)) ++p;
    const std::string_view word(name, static_cast<std::size_t>(p - name));

    long fields[4] = {};
    int given = 0;
    for (; given < 4; ++given) {
        char* end = nullptr;
        const long v = scanDecimal(p, &end);
        if (end == p) break;
        fields[given] = v;
        p = end;
    }

    Header h;
    h.name = word;
    h.vertexCount = toInt(fields[0]);
    h.polygonCount = toInt(fields[1]);
    h.countsGiven = given < 2 ? given : 2;
    if (warningsOn()) {
        const std::string_view rest = wordAt(p);
        if (given == 0 && rest.empty())
            warn(WarningKind::MISSING_ARGUMENT, placeOf(in), "header of '", word,
                 "' gives no vertex count, the file is read no further");
        else if (given == 0)
            warn(WarningKind::NOT_A_NUMBER, placeOf(in), "header of '", word, "': '", rest,
                 "' is not a vertex count, the file is read no further");
        else if (given == 1 && rest.empty())
            warn(WarningKind::MISSING_ARGUMENT, placeOf(in), "header of '", word,
                 "': missing polygon count, taken as 0");
        else if (given == 1)
            warn(WarningKind::NOT_A_NUMBER, placeOf(in), "header of '", word, "': '", rest,
                 "' is not a polygon count, taken as 0");
        for (int k = 0; k < h.countsGiven; ++k)
            if (toInt(fields[k]) != fields[k])
                warn(WarningKind::BOUND, placeOf(in), "header of '", word, "': count ", fields[k],
                     " does not fit in 32 bits, read as ", toInt(fields[k]));
    }
    if (given == 4)
        h.sorting = static_cast<std::uint8_t>(toInt(fields[3]) & 0xFF);
    else
        h.sorting = h.polygonCount >= 6 ? 1 : 0;
    // cube_300 has the switch size 300; the digits must follow the first
    // underscore at once.
    const std::size_t underscore = word.find('_');
    if (underscore != std::string_view::npos && underscore + 1 < word.size() &&
        isAsciiDigit(word[underscore + 1]))
        h.size = static_cast<float>(toInt(parseDecimal(word.data() + underscore + 1)));
    return h;
}

// The one grammar of the lines of a Rep, with a hook where it passes over
// something: LineWarnings says it at the line's place in the input,
// NoLineWarnings nowhere (warnings off, and the lines that threads parse),
// and with it the calls and what they need compile to nothing.
struct NoLineWarnings {
    static constexpr bool ON = false;
    void vertexNumbers(int, const char*) const {}
    void colorWords(const char*, ColorCode) const {}
    void noCount(int, bool) const {}
    void index(long) const {}
    void indices(int, int) const {}
};

struct LineWarnings {
    static constexpr bool ON = true;
    const TextInput& in;
    // A vertex line gave `given` numbers, and rest follows the last.
    void vertexNumbers(int given, const char* rest) const;
    // The word-form colour field at the start of line read as code.
    void colorWords(const char* line, ColorCode code) const;
    // The index count n is below 1; given: the line has a number there.
    void noCount(int n, bool given) const;
    // An index as the line gives it, before it is narrowed to 32 bits.
    void index(long v) const;
    // Of the n indices announced, the line gives read (at most
    // MAX_FILLED_POINTS are read).
    void indices(int n, int read) const;
};

void LineWarnings::vertexNumbers(int given, const char* rest) const {
    // Three numbers and nothing after them is the usual line.
    if (given == 6 || (given == 3 && *skipCSpace(rest) == '\0')) return;
    const std::string_view word = wordAt(rest);
    if (!word.empty())
        warn(WarningKind::NOT_A_NUMBER, placeOf(in), "vertex line: '", word, "' is not a number, ",
             given < 3 ? "the missing coordinates are taken as 0" : "ignored");
    else if (given < 3)
        warn(WarningKind::MISSING_ARGUMENT, placeOf(in), "vertex line gives ", given,
             " of 3 coordinates, the rest taken as 0");
    else
        warn(WarningKind::MISSING_ARGUMENT, placeOf(in), "vertex line gives ", given - 3,
             " of the 3 numbers of a normal, no normal is kept");
}

void LineWarnings::colorWords(const char* line, ColorCode code) const {
    // No well-formed word form gives the code 1.
    if (code == 1)
        warn(WarningKind::NOT_A_NUMBER, placeOf(in), "polygon line: '", wordAt(line),
             "' is no colour, taken as colour code 1");
    else if (!colorWordNumbersGiven(wordAt(line)))
        warn(WarningKind::NOT_A_NUMBER, placeOf(in), "polygon line: colour '", wordAt(line),
             "' has a part that is not a number, taken as 0");
}

void LineWarnings::noCount(int n, bool given) const {
    if (!given)
        warn(WarningKind::MISSING_ARGUMENT, placeOf(in),
             "polygon line gives no index count, the file is read no further");
    else
        warn(WarningKind::BAD_VALUE, placeOf(in), "polygon line: index count ", n,
             " is below 1, the file is read no further");
}

void LineWarnings::index(long v) const {
    if (toInt(v) != v)
        warn(WarningKind::BOUND, placeOf(in), "polygon line: index ", v,
             " does not fit in 32 bits, read as ", toInt(v));
}

void LineWarnings::indices(int n, int read) const {
    if (n <= MAX_FILLED_POINTS) {
        if (read < n)
            warn(WarningKind::MISSING_ARGUMENT, placeOf(in), "polygon line gives ", read,
                 " of its ", n, " indices, the rest taken as 0");
    } else if (read == 0) {
        warn(WarningKind::MISSING_ARGUMENT, placeOf(in), "polygon line: ", n,
             " indices announced and none given, the file is read no further");
    } else {
        warn(WarningKind::BOUND, placeOf(in), "polygon line: ", n, " indices announced, more than ",
             MAX_FILLED_POINTS, ": the ", read, " given are kept");
    }
}

// The numbers of one vertex line: three or six as sscanf "%f" reads them
// into floats; missing ones are 0.
struct VertexLine {
    float n[6] = {};
    int given = 0;
};

// The line ends with a NUL before limit.
template <class Warnings>
VertexLine parseVertexLine(const char* line, const char* limit, const Warnings& warnings) {
    VertexLine v;
    const char* p = line;
    for (; v.given < 6; ++v.given) {
        char* end = nullptr;
        const float value = scanFloat(p, limit, &end);
        if (end == p) break;
        v.n[v.given] = value;
        p = end;
    }
    warnings.vertexNumbers(v.given, p);
    return v;
}

// Adds the vertex of one line to the Rep. A Rep's normals array exists
// from its first six-number line on, holding (0, 0, 0) for vertices
// without one. False when storage runs out.
bool addVertex(const VertexLine& line, Rep& rep, bool& normalsLost) {
    const float* n = line.n;
    const Vector& scale = reading().plg.loadScale;
    const Vector& offset = reading().plg.loadOffset;
    const Vector vertex{toFloat(static_cast<double>(n[0]) * scale.x + offset.x),
                        toFloat(static_cast<double>(n[1]) * scale.y + offset.y),
                        toFloat(static_cast<double>(n[2]) * scale.z + offset.z)};
    if (!append(rep.vertices, vertex)) return false;

    if (normalsLost) return true;
    const bool hasNormal = line.given == 6;
    if (rep.vertexNormals.empty()) {
        if (!hasNormal) return true;
        // The first normal of the Rep: the vertices before it get (0, 0, 0).
        // As much room as the vertices have.
        normalsLost = !tryGrow(true, [&] {
            rep.vertexNormals.reserve(rep.vertices.capacity());
            rep.vertexNormals.resize(rep.vertices.size() - 1);
        });
    }
    if (normalsLost ||
        !append(rep.vertexNormals, hasNormal ? Vector{n[3], n[4], n[5]} : Vector{})) {
        // Without room for the normals the Rep goes on without them.
        normalsLost = true;
        std::vector<Vector>().swap(rep.vertexNormals);
    }
    return true;
}

enum class PolygonResult { KEPT, DROPPED, FAILED };

// What one polygon line says: colour field, count n, up to
// MAX_FILLED_POINTS indices (into the caller's array of that many, in the
// file's order) and marker words.
struct PolygonLine {
    ColorCode code = 0;
    bool fails = false; // n below 1, or none of more than MAX_FILLED_POINTS indices given
    bool flagI = false;
    bool detail = false;
    int count = 0;
};

template <class Warnings>
PolygonLine parsePolygonLine(const char* line, std::int32_t* given, ColorWordCache& colors,
                             const Warnings& warnings) {
    PolygonLine result;
    const char* p = line;
    if (isAsciiDigit(line[0])) {
        char* end = nullptr;
        result.code = static_cast<ColorCode>(scanIntegerInline(line, &end) & 0xFFFF);
        p = end;
    } else {
        const ColorWords words = colors.parse(line);
        result.code = words.code;
        p = words.end;
        warnings.colorWords(line, words.code);
    }

    char* end = nullptr;
    const int n = toInt(scanIntegerInline(p, &end));
    if (n < 1) {
        warnings.noCount(n, end != p);
        result.fails = true;
        return result;
    }
    p = end;

    // Indices the line does not give are 0; past MAX_FILLED_POINTS only
    // those that it gives are kept.
    int count = 0;
    if (n <= MAX_FILLED_POINTS) {
        int read = 0; // the indices the line gives: once one is missing, so is the rest
        for (; count < n; ++count) {
            const long v = scanIntegerInline(p, &end);
            given[count] = toInt(v);
            if constexpr (Warnings::ON) {
                if (end != p) {
                    ++read;
                    warnings.index(v);
                }
            }
            p = end;
        }
        warnings.indices(n, read);
    } else {
        for (; count < MAX_FILLED_POINTS; ++count) {
            const long v = scanIntegerInline(p, &end);
            if (end == p) break;
            warnings.index(v);
            given[count] = toInt(v);
            p = end;
        }
        warnings.indices(n, count);
        if (count == 0) {
            result.fails = true;
            return result;
        }
    }
    result.count = count;

    // Marker words: split at blanks and tabs only; the first letter counts,
    // in lower case.
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        if (*p == 'i') result.flagI = true;
        if (*p == 'd') result.detail = true;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    return result;
}

// Adds the polygon of one line to the Rep: its colour is resolved first
// (a failing line still enters it), then the polygon is kept, or dropped
// when it names a vertex the Rep does not have.
PolygonResult addPolygonLine(const PolygonLine& line, std::int32_t* given, Rep& rep,
                             std::int32_t& lastMain, const TextInput* in) {
    std::int32_t colorIndex;
    if (line.code & 0x8000) {
        colorIndex = line.code & 0x7FFF; // an index straight into the map in force
    } else {
        colorIndex = resolveColor(line.code);
        if (colorIndex < 0) return PolygonResult::FAILED;
    }
    if (line.fails) return PolygonResult::FAILED;

    // A polygon that names a vertex the Rep does not have cannot be drawn:
    // it is read but kept in no list.
    const int count = line.count;
    const bool detail = line.detail;
    for (int k = 0; k < count; ++k) {
        if (given[k] < 0 || given[k] >= rep.vertexCount) {
            if (!detail) lastMain = DROPPED_POLYGON;
            warn(WarningKind::BAD_INDEX, placeOf(in), detail ? "detail polygon" : "polygon",
                 " dropped: index ", given[k], " is outside the ", rep.vertexCount, " vertices");
            return PolygonResult::DROPPED;
        }
    }
    if (detail && lastMain == DROPPED_POLYGON) {
        warn(WarningKind::BAD_INDEX, placeOf(in),
             "detail polygon dropped with the polygon it belongs to");
        return PolygonResult::DROPPED;
    }

    // Stored in the reverse of the file's order.
    std::reverse(given, given + count);
    const std::int32_t index =
        createPolygon(rep, std::span<const std::int32_t>(given, static_cast<std::size_t>(count)));
    if (index == NO_POLYGON) return PolygonResult::FAILED;
    Polygon& polygon = rep.polygonStore[static_cast<std::size_t>(index)];
    polygon.colorIndex = colorIndex;
    polygon.flags = line.flagI ? POLYGON_FLAG_I : 0;

    if (detail && lastMain >= 0) {
        Polygon& main = rep.polygonStore[static_cast<std::size_t>(lastMain)];
        polygon.next = main.details;
        main.details = index;
    } else {
        polygon.next = rep.polygons;
        rep.polygons = index;
        if (!detail) lastMain = index;
    }
    return PolygonResult::KEPT;
}

// The shortest lines that can hold a vertex ("0" and a line feed) and a
// polygon that does not end the load ("0 1" and a line feed): a file of
// this many bytes holds at most about bytes / size such lines.
constexpr std::size_t SHORTEST_VERTEX_LINE = 2;
constexpr std::size_t SHORTEST_POLYGON_LINE = 4;

// The number of lines of at least `shortest` bytes that the rest of the
// input can hold, and no more than the header claims.
std::size_t linesBound(std::size_t left, int claimed, std::size_t shortest) {
    if (claimed < 1) return 0;
    return std::min(static_cast<std::size_t>(claimed), (left + 1) / shortest);
}
std::size_t linesBound(TextInput& in, int claimed, std::size_t shortest) {
    return linesBound(bytesLeft(in), claimed, shortest);
}

// Room for the points of the polygons still to come, estimated from those
// read so far (on average, rounded up), when the points are about to
// outgrow what was reserved: one step to the size the file will need, not
// doubling after doubling (a line "1 100" gives 100 points from 6 bytes).
// left is what the input has left to read.
void reserveMorePoints(std::size_t left, Rep& rep, int polygonsLeft) {
    const std::size_t read = std::max<std::size_t>(rep.polygonStore.size(), 1);
    const std::size_t perPolygon = (rep.pointStore.size() + read - 1) / read;
    const std::size_t wanted = perPolygon * linesBound(left, polygonsLeft, SHORTEST_POLYGON_LINE);
    if (rep.pointStore.capacity() - rep.pointStore.size() < wanted)
        // Room ahead only saves growth: without it each polygon grows the
        // list on its own, guarded.
        (void)reservePolygons(rep, 0, wanted + MAX_FILLED_POINTS);
}

BatchResult readVerticesInBatches(TextInput& in, Rep& rep, int vertexCount, int threads,
                                  bool& normalsLost, std::size_t& added) {
    return readInBatches<VertexLine, NoChunkData>(
        in, static_cast<std::size_t>(vertexCount), threads,
        [](const char(&text)[PLG_LINE_SIZE], VertexLine& parsed, NoChunkData&) {
            parsed = parseVertexLine(text, std::end(text), NoLineWarnings{});
        },
        [&](const LineChunk<VertexLine, NoChunkData>& chunk) {
            for (std::size_t j = 0; j < chunk.count; ++j)
                if (!addVertex(chunk.parsed[j], rep, normalsLost)) return j;
            return chunk.count;
        },
        added);
}

// A polygon line parsed in a batch: what it says, and where its indices
// start in its chunk's indices.
struct BatchPolygon {
    PolygonLine line;
    std::size_t first = 0;
    bool noRoom = false; // the chunk had no room left for the line's indices
};

// The indices of one chunk's polygon lines, in room for eight a line; a
// line that finds no room left is parsed again when it is added.
struct ChunkIndices {
    static constexpr std::size_t ROOM = CHUNK_LINES * 8;
    std::vector<std::int32_t> given;
    std::size_t used = 0;
    ColorWordCache colors; // of the one thread at a time that parses the chunk
    void prepare() { given.resize(ROOM); }
    void clear() { used = 0; }
};

BatchResult readPolygonsInBatches(TextInput& in, Rep& rep, int polygonCount, int threads,
                                  std::int32_t& lastMain, std::size_t& added) {
    ColorWordCache colors; // for the lines parsed again
    const auto total = static_cast<std::size_t>(polygonCount);
    return readInBatches<BatchPolygon, ChunkIndices>(
        in, total, threads,
        [](const char(&text)[PLG_LINE_SIZE], BatchPolygon& parsed, ChunkIndices& chunk) {
            std::int32_t given[MAX_FILLED_POINTS];
            parsed.line = parsePolygonLine(text, given, chunk.colors, NoLineWarnings{});
            const auto count = static_cast<std::size_t>(parsed.line.count);
            parsed.noRoom = ChunkIndices::ROOM - chunk.used < count;
            if (parsed.noRoom) return;
            parsed.first = chunk.used;
            std::copy(given, given + count, chunk.given.begin() + static_cast<long>(chunk.used));
            chunk.used += count;
        },
        [&](LineChunk<BatchPolygon, ChunkIndices>& chunk) {
            for (std::size_t j = 0; j < chunk.count; ++j) {
                if (rep.pointStore.capacity() - rep.pointStore.size() < MAX_FILLED_POINTS)
                    reserveMorePoints(chunk.bytesLeft, rep,
                                      static_cast<int>(total - (chunk.first + j)));
                const BatchPolygon& parsed = chunk.parsed[j];
                std::int32_t again[MAX_FILLED_POINTS];
                // The same text parses to the same line.
                const PolygonLine line =
                    parsed.noRoom
                        ? parsePolygonLine(chunk.lines[j].text, again, colors, NoLineWarnings{})
                        : parsed.line;
                std::int32_t* given =
                    parsed.noRoom ? again : chunk.data.given.data() + parsed.first;
                // The input is another thread's: no place for warnings, which
                // are off here.
                if (addPolygonLine(line, given, rep, lastMain, nullptr) == PolygonResult::FAILED)
                    return j;
            }
            return chunk.count;
        },
        added);
}

// The vertex lines of a Rep read one by one, up to count of them or the
// end of the file. False when storage runs out.
template <class Warnings>
bool readVertexLines(TextInput& in, char (&scratch)[PLG_LINE_SIZE], Rep& rep, int count,
                     bool& normalsLost, const Warnings& warnings) {
    for (int i = 0; i < count; ++i) {
        const PlgLine line = nextPlgLine(scratch, in);
        if (!line.text) break;
        if (!addVertex(parseVertexLine(line.text, line.limit, warnings), rep, normalsLost))
            return false;
    }
    return true;
}

// The polygon lines of a Rep read one by one; a file that ends early ends
// them there. False on a failure.
// The lines from the first-th on (those before were added on threads,
// lastMain as they left it).
template <class Warnings>
bool readPolygonLines(TextInput& in, char (&scratch)[PLG_LINE_SIZE], Rep& rep, int count,
                      const WarningPlace& headerPlace, const Warnings& warnings, int first = 0,
                      std::int32_t lastMain = NO_POLYGON) {
    std::int32_t given[MAX_FILLED_POINTS];
    ColorWordCache colors;
    for (int i = first; i < count; ++i) {
        if (rep.pointStore.capacity() - rep.pointStore.size() < MAX_FILLED_POINTS)
            reserveMorePoints(bytesLeft(in), rep, count - i);
        const PlgLine line = nextPlgLine(scratch, in);
        if (!line.text) {
            warn(WarningKind::SHORT_FILE, headerPlace, "the file ends after ", i, " of the ", count,
                 " polygon lines");
            break;
        }
        if (addPolygonLine(parsePolygonLine(line.text, given, colors, warnings), given, rep,
                           lastMain, &in) == PolygonResult::FAILED)
            return false;
    }
    return true;
}

// The vertex and polygon lines of one representation. A file that ends
// early ends the Rep there with what was read. False on a failure.
// Storage is reserved from the header's counts, bounded by what the rest
// of the file can hold, so that a large mesh does not grow its arrays step
// by step; without room for that the arrays grow as they go.
bool readRep(TextInput& in, char (&scratch)[PLG_LINE_SIZE], Rep& rep, const Header& header,
             int threads) {
    const WarningPlace headerPlace = placeOf(in);
    // Warnings name the lines in the file's order: with them on, the lines
    // are read one by one.
    const bool warnings = warningsOn();
    const bool threaded = threads > 1 && !warnings;
    bool normalsLost = false;
    const std::size_t vertexBound = linesBound(in, header.vertexCount, SHORTEST_VERTEX_LINE);
    // Room ahead only saves growth, as for the polygons below.
    (void)tryGrow(vertexBound > rep.vertices.capacity(),
                  [&] { rep.vertices.reserve(vertexBound); });
    // Lines added on threads before they stopped (BatchResult::PART): the
    // rest are read one by one.
    std::size_t added = 0;
    BatchResult batched = BatchResult::NO_ROOM;
    if (threaded && vertexBound >= reading().plg.parallelMinLines)
        batched = readVerticesInBatches(in, rep, header.vertexCount, threads, normalsLost, added);
    if (batched == BatchResult::FAILED) return false;
    if (batched == BatchResult::PART) ++reading().plg.batchesCutShort;
    const int vertexLinesLeft = header.vertexCount - static_cast<int>(added);
    if (batched != BatchResult::DONE &&
        !(warnings
              ? readVertexLines(in, scratch, rep, vertexLinesLeft, normalsLost, LineWarnings{in})
              : readVertexLines(in, scratch, rep, vertexLinesLeft, normalsLost, NoLineWarnings{})))
        return false;
    rep.vertexCount = static_cast<std::int32_t>(rep.vertices.size());
    if (rep.vertexCount < header.vertexCount) { // the file has ended
        warn(WarningKind::SHORT_FILE, headerPlace, "the file ends after ", rep.vertexCount,
             " of the ", header.vertexCount, " vertex lines",
             rep.vertexCount == 0 ? ", the object is dropped" : "");
        return true;
    }
    // Most meshes are triangles: room for three points a polygon first.
    const std::size_t polygonBound = linesBound(in, header.polygonCount, SHORTEST_POLYGON_LINE);
    (void)reservePolygons(rep, polygonBound, 3 * polygonBound);
    std::int32_t lastMain = NO_POLYGON;
    added = 0;
    if (threaded && polygonBound >= reading().plg.parallelMinLines) {
        batched = readPolygonsInBatches(in, rep, header.polygonCount, threads, lastMain, added);
        if (batched == BatchResult::DONE || batched == BatchResult::FAILED)
            return batched == BatchResult::DONE;
        if (batched == BatchResult::PART) ++reading().plg.batchesCutShort;
    }
    const int first = static_cast<int>(added);
    return warnings ? readPolygonLines(in, scratch, rep, header.polygonCount, headerPlace,
                                       LineWarnings{in}, first, lastMain)
                    : readPolygonLines(in, scratch, rep, header.polygonCount, headerPlace,
                                       NoLineWarnings{}, first, lastMain);
}

} // namespace

namespace {

PlgLine nextPlgLine(char (&scratch)[PLG_LINE_SIZE], TextInput& in) {
    for (;;) {
        const bool continued = in.lineCut;
        std::size_t length = 0;
        // Most lines lie whole in the input's buffer and are read there.
        char* line = takeLineInPlace(in, PLG_LINE_SIZE, length);
        const char* limit = nullptr;
        if (line) {
            limit = line + length + 1;
            if (continued) warnCutLine(in, line);
        } else {
            const int read = readTextLine(in, scratch, PLG_LINE_SIZE);
            if (read < 0) return {};
            line = scratch;
            limit = std::end(scratch);
            if (continued) warnCutLine(in, line);
            // A line feed can only be the last character read.
            length = static_cast<std::size_t>(read);
            if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
        }
        // Characters after a NUL are past the end of the text, so searching
        // all that was read finds what a search of the text would.
        // Only the whole line, without even a blank, in any case.
        if (line[0] == '#' && equalsIgnoreCase(static_cast<const char*>(line), "##MULTI"))
            reading().plg.multiRep = true;
        if (auto* comment = static_cast<char*>(std::memchr(line, '#', length))) *comment = '\0';
        for (const char* p = line; *p != '\0'; ++p)
            if (!isCSpace(*p)) return {line, limit};
    }
}

} // namespace

bool readPlgLine(char (&line)[PLG_LINE_SIZE], TextInput& in) {
    const PlgLine read = nextPlgLine(line, in);
    if (!read.text) return false;
    // A line read in place ends with the NUL just before its limit.
    if (read.text != line)
        std::memcpy(line, read.text, static_cast<std::size_t>(read.limit - read.text));
    return true;
}

Shape* loadPlgShape(TextInput& in, const ReadSettings& settings) {
    reading().plg.multiRep = false;
    reading().plg.endedBeforeObject = false;
    beginLoadSurfaces();
    char line[PLG_LINE_SIZE];
    Shape* shape = nullptr;
    Rep* lastRep = nullptr; // Reps keep the order of the file
    // A load that gives none gives back all it built: nothing refers to it.
    const auto fail = [&](Rep* unlisted) -> Shape* {
        releaseRep(unlisted);
        releaseShape(shape);
        dropLoadSurfaces();
        return nullptr;
    };
    do {
        if (!readPlgLine(line, in)) break;
        if (!shape && !(shape = createShape())) return fail(nullptr);
        Rep* rep = createEmptyRep();
        if (!rep) return fail(nullptr);
        const Header header = readHeader(line, in);
        if (header.vertexCount < 1) {
            if (header.countsGiven > 0)
                warn(WarningKind::BAD_VALUE, placeOf(in), "header of '", wordAt(line),
                     "': vertex count ", header.vertexCount,
                     " is below 1, the file is read no further");
            return fail(rep);
        }
        rep->size = header.size;
        rep->sorting = header.sorting;
        // The line is read over by the Rep's lines: the name is kept first.
        // Without room for it the object is written unnamed.
        (void)runGuarded([&] { rep->name.assign(header.name); });
        if (!readRep(in, line, *rep, header, settings.threads)) return fail(rep);
        if (rep->vertexCount == 0) { // the file ended before the first vertex line
            releaseRep(rep);
            break;
        }
        if (lastRep)
            lastRep->next = rep;
        else
            shape->reps = rep;
        lastRep = rep;
    } while (reading().plg.multiRep);
    if (!shape) reading().plg.endedBeforeObject = true;
    if (!shape || !shape->reps) return fail(nullptr);

    // The Surfaces that the load holds pass to its map: one made before for
    // the same colours, or a new one.
    if (!loadSurfaces().surfaces.empty()) {
        shape->surfaceMap = useLoadMap(loadSurfaces().surfaces);
        if (shape->surfaceMap)
            loadSurfaces().surfaces.clear();
        else
            dropLoadSurfaces(); // no map holds them
    }
    computeShapeBounds(shape);
    return shape;
}

void releasePlgShape(Shape* shape) {
    if (!shape) return;
    dropLoadMap(shape->surfaceMap);
    releaseShape(shape);
}
