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
template <class Array> bool append(Array& v, const typename Array::value_type& item) noexcept {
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

// The colorIndex of the colour codes of the polygon lines read last, one
// for each value of a code's low bits (index -1 for none yet): meshes
// give their polygons few colours, and a code once resolved keeps its
// position for the load.
struct LastColor {
    struct Entry {
        ColorCode code = 0;
        std::int32_t index = -1;
    };
    Entry entries[16];
};

// The colorIndex of a polygon line's colour code: an index straight into
// the map in force, or the position of its Surface in the load; -1 when
// storage runs out.
std::int32_t lineColor(ColorCode code, LastColor& last) {
    if (code & 0x8000) return code & 0x7FFF;
    LastColor::Entry& entry = last.entries[code & 15];
    if (code == entry.code && entry.index >= 0) return entry.index;
    const std::int32_t index = resolveColor(code);
    if (index >= 0) entry = LastColor::Entry{code, index};
    return index;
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
    void vertexNumbers(int, const char*) const {}
    void colorWords(const char*, ColorCode) const {}
    void noCount(int, bool) const {}
    void index(long) const {}
    void indices(int, int) const {}
};

struct LineWarnings {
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

// The vertex of a line's first three numbers, scaled and moved as loads are.
Vector loadedVertex(const float* n, const Vector& scale, const Vector& offset) {
    return Vector{toFloat(static_cast<double>(n[0]) * scale.x + offset.x),
                  toFloat(static_cast<double>(n[1]) * scale.y + offset.y),
                  toFloat(static_cast<double>(n[2]) * scale.z + offset.z)};
}

// Adds the vertex of one line to the Rep. A Rep's normals array exists
// from its first six-number line on, holding (0, 0, 0) for vertices
// without one. False when storage runs out.
bool addVertex(const Vector& vertex, bool hasNormal, const Vector& normal, Rep& rep,
               bool& normalsLost) {
    if (!append(rep.vertices, vertex)) return false;

    if (normalsLost) return true;
    if (rep.vertexNormals.empty()) {
        if (!hasNormal) return true;
        // The first normal of the Rep: the vertices before it get (0, 0, 0).
        // As much room as the vertices have.
        normalsLost = !tryGrow(true, [&] {
            RepArray<Vector>& normals = rep.vertexNormals.make();
            normals.reserve(rep.vertices.capacity());
            normals.resize(rep.vertices.size() - 1);
        });
    }
    if (normalsLost || !append(*rep.vertexNormals.array(), hasNormal ? normal : Vector{})) {
        // Without room for the normals the Rep goes on without them.
        normalsLost = true;
        rep.vertexNormals.clear();
    }
    return true;
}

bool addVertex(const VertexLine& line, Rep& rep, bool& normalsLost) {
    const PlgReaderState& plg = reading().plg;
    return addVertex(loadedVertex(line.n, plg.loadScale, plg.loadOffset), line.given == 6,
                     Vector{line.n[3], line.n[4], line.n[5]}, rep, normalsLost);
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

// Parses the line into result, which the caller keeps: its fields
// are stored one by one where they stay, never gathered in a register from
// the bytes just stored, which costs a stall on every line.
template <class Warnings>
void parsePolygonLine(const char* line, std::int32_t* given, ColorWordCache& colors,
                      const Warnings& warnings, PolygonLine& result) {
    result = PolygonLine{};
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
        return;
    }
    p = end;

    // Indices the line does not give are 0; past MAX_FILLED_POINTS only
    // those that it gives are kept. Once one is missing, so is the rest.
    const int wanted = std::min(n, MAX_FILLED_POINTS);
    int read = 0;
    for (; read < wanted; ++read) {
        const long v = scanIntegerInline(p, &end);
        if (end == p) break; // nothing read, and nothing to read after
        given[read] = toInt(v);
        warnings.index(v);
        p = end;
    }
    warnings.indices(n, read);
    if (n <= MAX_FILLED_POINTS) {
        std::fill(given + read, given + n, 0); // what a read of no number gives
        result.count = n;
    } else if (read == 0) {
        result.fails = true;
        return;
    } else {
        result.count = read;
    }

    // Marker words: split at blanks and tabs only; the first letter counts,
    // in lower case.
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;
        if (*p == 'i') result.flagI = true;
        if (*p == 'd') result.detail = true;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
}

// The bytes that an index below vertexCount takes in a PointStore.
std::uint8_t indexWidth(std::int32_t vertexCount) {
    if (vertexCount <= 0x100) return 1;
    return vertexCount <= 0x10000 ? 2 : 4;
}

// The indices given[0, count) in the reverse order, width (1, 2 or 4)
// bytes each, as a PointStore of that width holds them: a polygon's points
// are stored in the reverse of the file's order.
void packReversed(const std::int32_t* given, int count, std::uint8_t width, std::uint8_t* out) {
    if (width == 1) {
        for (int k = 0; k < count; ++k) out[k] = static_cast<std::uint8_t>(given[count - 1 - k]);
    } else if (width == 2) {
        for (int k = 0; k < count; ++k) {
            const auto v = static_cast<std::uint16_t>(given[count - 1 - k]);
            std::memcpy(out + 2 * k, &v, sizeof v);
        }
    } else {
        for (int k = 0; k < count; ++k) std::memcpy(out + 4 * k, &given[count - 1 - k], 4);
    }
}

// Keeps a polygon whose count indices all lie within the Rep's vertices,
// packed in stored order `width` bytes each: appended where room was
// reserved, else made by createPolygon (which grows, or widens the points),
// then linked: a detail polygon into the detail list of the main polygon
// before it (addDetailPolygon), any other at the head of the main list.
PolygonResult keepPolygon(Rep& rep, std::int32_t& lastMain, std::int32_t colorIndex, bool flagI,
                          bool detail, const std::uint8_t* packed, std::uint8_t width, int count) {
    std::int32_t index = NO_POLYGON;
    if (width == rep.pointStore.width)
        index = appendReservedPolygon(rep, packed, static_cast<std::size_t>(count));
    if (index == NO_POLYGON) {
        std::int32_t points[MAX_FILLED_POINTS];
        for (int k = 0; k < count; ++k) points[k] = loadPoint(packed + k * width, width);
        index = createPolygon(
            rep, std::span<const std::int32_t>(points, static_cast<std::size_t>(count)));
        if (index == NO_POLYGON) return PolygonResult::FAILED;
    }
    Polygon& polygon = rep.polygonStore[static_cast<std::size_t>(index)];
    polygon.colorIndex = colorIndex;
    polygon.flags = flagI ? POLYGON_FLAG_I : 0;

    if (detail && lastMain >= 0) {
        if (!addDetailPolygon(rep, lastMain, index)) {
            // No room to file it: the record and its points, the last ones
            // stored, are taken back (shrinking allocates nothing), so that
            // the load fails as on any other storage failure with no
            // polygon left outside every list.
            rep.pointStore.bytes.resize(std::size_t{polygon.firstPoint} * rep.pointStore.width);
            rep.polygonStore.resize(rep.polygonStore.size() - 1);
            return PolygonResult::FAILED;
        }
    } else {
        polygon.next = rep.polygons;
        rep.polygons = index;
        if (!detail) lastMain = index;
    }
    return PolygonResult::KEPT;
}

// Adds the polygon of one line to the Rep: its colour is resolved first
// (a failing line still enters it), then the polygon is kept, or dropped
// when it names a vertex the Rep does not have.
PolygonResult addPolygonLine(const PolygonLine& line, std::int32_t* given, Rep& rep,
                             std::int32_t& lastMain, const TextInput* in, LastColor& last) {
    const std::int32_t colorIndex = lineColor(line.code, last);
    if (colorIndex < 0) return PolygonResult::FAILED;
    if (line.fails) return PolygonResult::FAILED;

    // A polygon that names a vertex the Rep does not have cannot be drawn:
    // it is read but kept in no list.
    const int count = line.count;
    const bool detail = line.detail;
    for (int k = 0; k < count; ++k) {
        if (given[k] < 0 || given[k] >= rep.vertexCount()) {
            if (!detail) lastMain = DROPPED_POLYGON;
            warn(WarningKind::BAD_INDEX, placeOf(in), detail ? "detail polygon" : "polygon",
                 " dropped: index ", given[k], " is outside the ", rep.vertexCount(), " vertices");
            return PolygonResult::DROPPED;
        }
    }
    if (detail && lastMain == DROPPED_POLYGON) {
        warn(WarningKind::BAD_INDEX, placeOf(in),
             "detail polygon dropped with the polygon it belongs to");
        return PolygonResult::DROPPED;
    }

    std::uint8_t packed[MAX_FILLED_POINTS * 4];
    const std::uint8_t width = std::max(rep.pointStore.width, indexWidth(rep.vertexCount()));
    packReversed(given, count, width, packed);
    return keepPolygon(rep, lastMain, colorIndex, line.flagI, detail, packed, width, count);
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

// The vertex lines of one chunk, parsed on a thread: the vertices as the
// Rep keeps them, and the normals ((0, 0, 0) where a line gives none).
struct ChunkVertices {
    Vector scale, offset; // of the load
    Vector vertices[CHUNK_LINES];
    Vector normals[CHUNK_LINES];
    bool hasNormal[CHUNK_LINES];
    bool anyNormal = false;

    void parse(LineChunk<ChunkVertices>& chunk) {
        anyNormal = false;
        for (std::size_t j = 0; j < chunk.count; ++j) {
            // A comment cannot be read as a number: the numbers stop there.
            const VertexLine line = parseVertexLine(chunk.line(j), chunk.end(), NoLineWarnings{});
            vertices[j] = loadedVertex(line.n, scale, offset);
            hasNormal[j] = line.given == 6;
            normals[j] = hasNormal[j] ? Vector{line.n[3], line.n[4], line.n[5]} : Vector{};
            anyNormal |= hasNormal[j];
        }
    }
};

BatchResult readVerticesInBatches(TextInput& in, Rep& rep, int vertexCount, int threads,
                                  bool& normalsLost, std::size_t& added) {
    const PlgReaderState& plg = reading().plg;
    return readInBatches<ChunkVertices>(
        in, static_cast<std::size_t>(vertexCount), threads,
        [&](ChunkVertices& data) {
            data.scale = plg.loadScale;
            data.offset = plg.loadOffset;
        },
        [&](const LineChunk<ChunkVertices>& chunk) {
            const ChunkVertices& data = chunk.data;
            const std::size_t n = chunk.count;
            // Where the room is there, the chunk is copied in as it is: no
            // growth, so nothing to guard, and the normals as addVertex
            // would keep them.
            const bool normals = !normalsLost && !rep.vertexNormals.empty();
            if (rep.vertices.capacity() - rep.vertices.size() >= n &&
                (normals ? rep.vertexNormals.capacity() - rep.vertexNormals.size() >= n
                         : normalsLost || !data.anyNormal)) {
                rep.vertices.append(data.vertices, n);
                if (normals) rep.vertexNormals.array()->append(data.normals, n);
                return n;
            }
            for (std::size_t j = 0; j < n; ++j)
                if (!addVertex(data.vertices[j], data.hasNormal[j], data.normals[j], rep,
                               normalsLost))
                    return j;
            return n;
        },
        added);
}

// A polygon line of a chunk, parsed on a thread: what it says, whether it
// names a vertex outside the Rep's, and where its points, packed as the
// Rep keeps them, start in the chunk's points.
struct BatchPolygon {
    PolygonLine line;
    std::uint32_t first = 0;
    bool outside = false;
    bool noRoom = false; // the chunk had no room left for the line's points
};

// The polygon lines of one chunk, with the points of the polygons kept in
// room for eight a line; a line that finds no room left is parsed again
// when it is added.
struct ChunkPolygons {
    static constexpr std::size_t ROOM = CHUNK_LINES * 8 * 4;
    // The distinct colour codes of a chunk that is added whole.
    static constexpr std::size_t MOST_CODES = 32;
    std::int32_t vertexCount = 0;
    std::uint8_t width = 4; // bytes per packed point
    BatchPolygon polygons[CHUNK_LINES];
    std::uint8_t points[ROOM];
    std::size_t pointBytes = 0;
    // Every line of the chunk a main polygon to keep, in room, and of at
    // most MOST_CODES colour codes: the chunk is added whole, as records.
    // Their colorIndex is then the position of their code in codes, their
    // next the record before (-1 for the first), their firstPoint counts
    // from the chunk's first point.
    bool whole = false;
    Polygon records[CHUNK_LINES];
    ColorCode codes[MOST_CODES];
    std::size_t codeCount = 0;
    ColorWordCache colors; // of the one thread at a time that parses the chunk

    // The position of code in codes, added when new; -1 when there are
    // too many.
    std::int32_t codePosition(ColorCode code) {
        for (std::size_t k = 0; k < codeCount; ++k)
            if (codes[k] == code) return static_cast<std::int32_t>(k);
        if (codeCount == MOST_CODES) return -1;
        codes[codeCount] = code;
        return static_cast<std::int32_t>(codeCount++);
    }

    void parse(LineChunk<ChunkPolygons>& chunk) {
        std::size_t used = 0;
        whole = true;
        codeCount = 0;
        ColorCode lastCode = 0;
        std::int32_t lastPosition = -1;
        // A point's place from its byte offset by a shift (widths 1, 2 and
        // 4 are shifts by 0, 1 and 2): a division costs more than the rest
        // of a line's record.
        const int widthShift = width >> 1;
        // The next '#' of the chunk's bytes, found by one search over them
        // all: only a line that begins before it and after the one before
        // can hold it, and only such a line is searched for its comment.
        const auto nextHash = [&](std::size_t from) {
            const void* at = std::memchr(chunk.text + from, '#', chunk.used - from);
            return at ? static_cast<std::size_t>(static_cast<const char*>(at) - chunk.text)
                      : chunk.used;
        };
        std::size_t hash = chunk.count > 0 ? nextHash(chunk.starts[0]) : chunk.used;
        for (std::size_t j = 0; j < chunk.count; ++j) {
            char* const text = chunk.line(j);
            const std::size_t after = j + 1 < chunk.count ? chunk.starts[j + 1] : chunk.used;
            if (hash < after) {
                if (char* comment = std::strchr(text, '#')) *comment = '\0';
                hash = nextHash(after);
            }
            std::int32_t given[MAX_FILLED_POINTS];
            BatchPolygon& parsed = polygons[j];
            parsePolygonLine(text, given, colors, NoLineWarnings{}, parsed.line);
            const PolygonLine& line = parsed.line;
            const int count = line.count;
            // Below 0 or from vertexCount on: one unsigned comparison. The
            // flags are found in registers and stored once.
            bool outside = false;
            const auto vertices = static_cast<std::uint32_t>(vertexCount);
            for (int k = 0; k < count; ++k)
                outside |= static_cast<std::uint32_t>(given[k]) >= vertices;
            const std::size_t bytes = static_cast<std::size_t>(count) * width;
            const bool noRoom = ROOM - used < bytes;
            parsed.outside = outside;
            parsed.noRoom = noRoom;
            if (noRoom || outside || line.fails) {
                whole = false;
                continue;
            }
            parsed.first = static_cast<std::uint32_t>(used);
            packReversed(given, count, width, points + used);
            used += bytes;
            if (!whole) continue;
            if (line.code != lastCode || lastPosition < 0) {
                lastCode = line.code;
                lastPosition = codePosition(line.code);
            }
            whole = !line.detail && lastPosition >= 0;
            Polygon& record = records[j];
            record = Polygon{};
            record.colorIndex = lastPosition;
            record.next = static_cast<std::int32_t>(j) - 1;
            record.firstPoint = static_cast<std::uint32_t>(parsed.first >> widthShift);
            record.pointCount = static_cast<std::uint8_t>(count);
            record.flags = line.flagI ? POLYGON_FLAG_I : 0;
        }
        pointBytes = used;
    }
};

// Adds a chunk that its thread found whole (see ChunkPolygons) by copying
// its records and points in: false, with nothing added, without room
// reserved for them or when a colour cannot be resolved (the lines are
// then added one by one, as they fail one by one). The colours are
// resolved in the order of their first lines, as the lines one by one
// resolve them.
bool addWholeChunk(const LineChunk<ChunkPolygons>& chunk, Rep& rep, std::int32_t& lastMain) {
    const ChunkPolygons& data = chunk.data;
    PointStore& store = rep.pointStore;
    const std::size_t n = chunk.count;
    // Room for the points with MAX_FILLED_POINTS to spare: the lines one by
    // one would not reserve more on the way (storage is taken where one
    // thread takes it).
    const std::size_t points = data.pointBytes / data.width;
    if (!data.whole || n == 0 || data.width != store.width ||
        store.capacity() - store.size() < points + MAX_FILLED_POINTS ||
        rep.polygonStore.capacity() - rep.polygonStore.size() < n ||
        store.size() + points > UINT32_MAX)
        return false;
    std::int32_t colorIndex[ChunkPolygons::MOST_CODES];
    for (std::size_t k = 0; k < data.codeCount; ++k) {
        const ColorCode code = data.codes[k];
        colorIndex[k] = code & 0x8000 ? code & 0x7FFF : resolveColor(code);
        if (colorIndex[k] < 0) return false;
    }
    const auto firstPoint = static_cast<std::uint32_t>(store.size());
    const auto first = static_cast<std::int32_t>(rep.polygonStore.size());
    store.bytes.append(data.points, data.pointBytes);
    rep.polygonStore.append(data.records, n);
    Polygon* const records = rep.polygonStore.data() + first;
    records[0].next = rep.polygons;
    for (std::size_t j = 0; j < n; ++j) {
        Polygon& record = records[j];
        record.colorIndex = colorIndex[record.colorIndex];
        record.firstPoint += firstPoint;
        if (j > 0) record.next += first;
    }
    rep.polygons = lastMain = first + static_cast<std::int32_t>(n) - 1;
    return true;
}

BatchResult readPolygonsInBatches(TextInput& in, Rep& rep, int polygonCount, int threads,
                                  std::int32_t& lastMain, std::size_t& added) {
    ColorWordCache colors; // for the lines parsed again
    const auto total = static_cast<std::size_t>(polygonCount);
    const std::uint8_t width = std::max(rep.pointStore.width, indexWidth(rep.vertexCount()));
    LastColor last;
    return readInBatches<ChunkPolygons>(
        in, total, threads,
        [&](ChunkPolygons& data) {
            data.vertexCount = rep.vertexCount();
            data.width = width;
        },
        [&](LineChunk<ChunkPolygons>& chunk) {
            if (addWholeChunk(chunk, rep, lastMain)) return chunk.count;
            for (std::size_t j = 0; j < chunk.count; ++j) {
                if (rep.pointStore.capacity() - rep.pointStore.size() < MAX_FILLED_POINTS)
                    reserveMorePoints(chunk.bytesLeft, rep,
                                      static_cast<int>(total - (chunk.first + j)));
                const BatchPolygon& parsed = chunk.data.polygons[j];
                if (parsed.noRoom) {
                    // The same text parses to the same line. The input is
                    // another thread's: no place for warnings, which are off
                    // here.
                    std::int32_t again[MAX_FILLED_POINTS];
                    PolygonLine line;
                    parsePolygonLine(chunk.line(j), again, colors, NoLineWarnings{}, line);
                    if (addPolygonLine(line, again, rep, lastMain, nullptr, last) ==
                        PolygonResult::FAILED)
                        return j;
                    continue;
                }
                // As addPolygonLine adds it, with what the thread found.
                const PolygonLine& line = parsed.line;
                const std::int32_t colorIndex = lineColor(line.code, last);
                if (colorIndex < 0) return j;
                if (line.fails) return j;
                if (parsed.outside) {
                    if (!line.detail) lastMain = DROPPED_POLYGON;
                    continue;
                }
                if (line.detail && lastMain == DROPPED_POLYGON) continue;
                if (keepPolygon(rep, lastMain, colorIndex, line.flagI, line.detail,
                                chunk.data.points + parsed.first, width,
                                line.count) == PolygonResult::FAILED)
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
    LastColor last;
    for (int i = first; i < count; ++i) {
        if (rep.pointStore.capacity() - rep.pointStore.size() < MAX_FILLED_POINTS)
            reserveMorePoints(bytesLeft(in), rep, count - i);
        const PlgLine line = nextPlgLine(scratch, in);
        if (!line.text) {
            warn(WarningKind::SHORT_FILE, headerPlace, "the file ends after ", i, " of the ", count,
                 " polygon lines");
            break;
        }
        PolygonLine parsed;
        parsePolygonLine(line.text, given, colors, warnings, parsed);
        if (addPolygonLine(parsed, given, rep, lastMain, &in, last) == PolygonResult::FAILED)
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
    // are read one by one. Without, a long Rep is read in chunks, on the
    // threads there are (plgBatches.h), and on one thread too: a chunk of
    // lines found at once and added whole costs less than its lines one by
    // one.
    const bool warnings = warningsOn();
    const bool inChunks = !warnings;
    bool normalsLost = false;
    const std::size_t vertexBound = linesBound(in, header.vertexCount, SHORTEST_VERTEX_LINE);
    // Room ahead only saves growth, as for the polygons below.
    (void)tryGrow(vertexBound > rep.vertices.capacity(), [&] {
        rep.vertices.reserve(vertexBound);
        adviseLargeStorage(rep.vertices.data(), rep.vertices.capacity() * sizeof(Vector));
    });
    // Lines added on threads before they stopped (BatchResult::PART): the
    // rest are read one by one.
    std::size_t added = 0;
    BatchResult batched = BatchResult::NO_ROOM;
    if (inChunks && vertexBound >= reading().plg.parallelMinLines)
        batched = readVerticesInBatches(in, rep, header.vertexCount, threads, normalsLost, added);
    if (batched == BatchResult::FAILED) return false;
    if (batched == BatchResult::PART) ++reading().plg.batchesCutShort;
    const int vertexLinesLeft = header.vertexCount - static_cast<int>(added);
    if (batched != BatchResult::DONE &&
        !(warnings
              ? readVertexLines(in, scratch, rep, vertexLinesLeft, normalsLost, LineWarnings{in})
              : readVertexLines(in, scratch, rep, vertexLinesLeft, normalsLost, NoLineWarnings{})))
        return false;
    if (rep.vertexCount() < header.vertexCount) { // the file has ended
        warn(WarningKind::SHORT_FILE, headerPlace, "the file ends after ", rep.vertexCount(),
             " of the ", header.vertexCount, " vertex lines",
             rep.vertexCount() == 0 ? ", the object is dropped" : "");
        return true;
    }
    // Most meshes are triangles: room for three points a polygon first.
    const std::size_t polygonBound = linesBound(in, header.polygonCount, SHORTEST_POLYGON_LINE);
    (void)reservePolygons(rep, polygonBound, 3 * polygonBound);
    std::int32_t lastMain = NO_POLYGON;
    added = 0;
    if (inChunks && polygonBound >= reading().plg.parallelMinLines) {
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
        if (rep->vertexCount() == 0) { // the file ended before the first vertex line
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
