#include "readers/plgReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "readers/lines.h"
#include "readers/numbers.h"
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

// Releases the Surfaces in front of before in allSurfaces: the ones that
// the load has made since it began.
void releaseSurfacesSince(const Surface* before) {
    while (scene().surfaces.allSurfaces && scene().surfaces.allSurfaces != before)
        releaseSurface(scene().surfaces.allSurfaces);
}

// Appends to one of the growing arrays of a load; false when storage runs out.
template <class T> bool append(std::vector<T>& v, const T& item) noexcept {
    return tryAppend(v, item);
}

// The colorIndex of a ColorCode that is no indexed colour: the position of
// the first Surface of this load with the same type, hue and value, made
// and appended when there is none; -1 when storage runs out.
std::int32_t resolveColor(ColorCode code) {
    Surface scratch{};
    (void)decodeColorCode(code, &scratch);
    // type and hue are 4-bit fields, so the three fit in 16 bits.
    const unsigned key =
        (unsigned{scratch.type} << 12) | (unsigned{scratch.hue} << 8) | scratch.value;
    if (loadSurfaces().stamp[key] == loadSurfaces().load) return loadSurfaces().position[key];
    Surface* surface = createSurface(0);
    if (!surface) return -1;
    // Matched on type, hue and value alone: subValue stays 0.
    surface->type = scratch.type;
    surface->hue = scratch.hue;
    surface->value = scratch.value;
    if (!append(loadSurfaces().surfaces, surface)) return -1;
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
    int countsGiven = 0; // of the two counts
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

// The numbers of one vertex line: three or six as sscanf "%f" reads them
// into floats; missing ones are 0.
struct VertexLine {
    float n[6] = {};
    int given = 0;
};

// The line ends with a NUL before limit.
VertexLine parseVertexLine(const char* line, const char* limit) {
    VertexLine v;
    const char* p = line;
    for (; v.given < 6; ++v.given) {
        char* end = nullptr;
        const float value = scanFloat(p, limit, &end);
        if (end == p) break;
        v.n[v.given] = value;
        p = end;
    }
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

// With warnings on, what a vertex line passes over: it is read again, so
// that the parsing that threads share stays as it is.
void warnVertexLine(const char* line, const char* limit, const TextInput& in) {
    int given = 0;
    const char* p = line;
    for (; given < 6; ++given) {
        char* end = nullptr;
        (void)scanFloat(p, limit, &end);
        if (end == p) break;
        p = end;
    }
    // Three numbers and nothing after them is the usual line.
    if (given == 6 || (given == 3 && *skipCSpace(p) == '\0')) return;
    const std::string_view word = wordAt(p);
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

enum class PolygonResult { KEPT, DROPPED, FAILED };

// Whether every part after an underscore of a word-form colour field that
// parseColorWords knows begins with a number.
bool colorWordNumbersGiven(std::string_view field) {
    const auto beginsWithNumber = [](std::string_view part) {
        if (!part.empty() && (part[0] == '-' || part[0] == '+')) part.remove_prefix(1);
        return !part.empty() && isAsciiDigit(part[0]);
    };
    const bool indexed = startsWithIgnoreCase(field, "indexed_");
    std::size_t at = field.find('_');
    for (int part = 0; part < (indexed ? 1 : 2) && at != std::string_view::npos; ++part) {
        const std::size_t next = field.find('_', at + 1);
        if (!beginsWithNumber(field.substr(at + 1, next - (at + 1)))) return false;
        at = next;
    }
    return true;
}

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

PolygonLine parsePolygonLine(const char* line, std::int32_t* given, ColorWordCache& colors) {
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
    }

    char* end = nullptr;
    const int n = toInt(scanIntegerInline(p, &end));
    p = end;
    if (n < 1) {
        result.fails = true;
        return result;
    }

    // Indices the line does not give are 0; past MAX_FILLED_POINTS only
    // those that it gives are kept.
    int count = 0;
    if (n <= MAX_FILLED_POINTS) {
        for (; count < n; ++count) {
            given[count] = toInt(scanIntegerInline(p, &end));
            p = end;
        }
    } else {
        for (; count < MAX_FILLED_POINTS; ++count) {
            const long v = scanIntegerInline(p, &end);
            if (end == p) break;
            given[count] = toInt(v);
            p = end;
        }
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

// With warnings on, what a polygon line passes over, read again as
// warnVertexLine reads its line.
void warnPolygonLine(const char* line, const TextInput& in) {
    const char* p = line;
    char* end = nullptr;
    if (isAsciiDigit(line[0])) {
        (void)scanInteger(line, &end);
        p = end;
    } else {
        const ColorWords words = parseColorWords(line);
        p = words.end;
        // No well-formed word form gives the code 1.
        if (words.code == 1)
            warn(WarningKind::NOT_A_NUMBER, placeOf(in), "polygon line: '", wordAt(line),
                 "' is no colour, taken as colour code 1");
        else if (!colorWordNumbersGiven(wordAt(line)))
            warn(WarningKind::NOT_A_NUMBER, placeOf(in), "polygon line: colour '", wordAt(line),
                 "' has a part that is not a number, taken as 0");
    }
    const int n = toInt(scanInteger(p, &end));
    if (n < 1) {
        if (end == p)
            warn(WarningKind::MISSING_ARGUMENT, placeOf(in),
                 "polygon line gives no index count, the file is read no further");
        else
            warn(WarningKind::BAD_VALUE, placeOf(in), "polygon line: index count ", n,
                 " is below 1, the file is read no further");
        return;
    }
    p = end;
    int read = 0; // indices the line gives
    for (const int limit = n < MAX_FILLED_POINTS ? n : MAX_FILLED_POINTS; read < limit; ++read) {
        const long v = scanInteger(p, &end);
        if (end == p) break;
        if (toInt(v) != v)
            warn(WarningKind::BOUND, placeOf(in), "polygon line: index ", v,
                 " does not fit in 32 bits, read as ", toInt(v));
        p = end;
    }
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
        (void)reservePolygons(rep, 0, wanted + MAX_FILLED_POINTS);
}

// Lines of a representation that are read and parsed by several threads
// (at least PlgReaderState::parallelMinLines of them): the lines are taken from
// the input CHUNK_LINES at a time, in the file's order, by one thread at a
// time, which then parses them into their
// numbers (what depends on nothing else); the calling thread adds what
// they say to the Rep, chunk after chunk in the file's order.
constexpr std::size_t CHUNK_LINES = 1024;
// Chunks read ahead of the one being added, for each thread.
constexpr std::size_t CHUNKS_PER_THREAD = 4;

struct LineSlot {
    char text[PLG_LINE_SIZE];
};

// The lines of one chunk as read, and parsed: Parsed per line, and what
// the chunk's lines parse into besides (the polygons' indices).
template <class Parsed, class ChunkData> struct Chunk {
    LineSlot lines[CHUNK_LINES];
    Parsed parsed[CHUNK_LINES];
    ChunkData data;
    std::size_t count = 0;
    std::size_t first = 0;     // the number of the chunk's first line
    std::size_t bytesLeft = 0; // what the input had left after the chunk
    bool ready = false;        // read and parsed, not yet added
};

struct NoChunkData {
    void prepare() {}
    void clear() {}
};

enum class BatchResult { DONE, FAILED, NO_ROOM };

// Reads `total` lines of one kind in chunks, CHUNKS_PER_THREAD chunks a
// thread at most ahead of the one that the calling thread adds. Every
// thread, the calling one among them when the chunk it is to add is not
// ready, takes the next chunk of lines from the input and parses them with
// parse(text, parsed, chunkData), which allocates nothing. The calling
// thread adds the lines in order with add(text, parsed, chunkData, line
// number, bytes left), bytes left being what the input had left after the
// line's chunk was read; it stops at the first false (FAILED). A file that
// ends early ends the lines there. NO_ROOM, before any line is read, when
// there is no storage for the chunks: the caller then reads the lines one
// by one.
template <class Parsed, class ChunkData, class Parse, class Add>
BatchResult readInBatches(TextInput& in, std::size_t total, Parse parse, Add add) {
    using ChunkOf = Chunk<Parsed, ChunkData>;
    const auto threads = static_cast<std::size_t>(std::max(reading().plg.threads, 2));
    const std::size_t ring = CHUNKS_PER_THREAD * threads;
    std::unique_ptr<ChunkOf[]> chunks;
    if (!tryGrow(true, [&] {
            chunks = std::make_unique<ChunkOf[]>(ring);
            for (std::size_t c = 0; c < ring; ++c) chunks[c].data.prepare();
        }))
        return BatchResult::NO_ROOM;
    std::vector<std::thread> pool;
    if (!tryGrow(true, [&] { pool.reserve(threads - 1); })) return BatchResult::NO_ROOM;

    // All below under lock. The input belongs to the thread that has set
    // reading, until it clears it.
    std::mutex lock;
    std::condition_variable canRead; // for the helpers
    std::condition_variable isReady; // for the calling thread
    std::size_t nextChunk = 0;       // the next chunk that no thread has taken
    std::size_t linesRead = 0;
    std::size_t added = 0; // chunks added: chunk c may be read once c < added + ring
    bool reading = false;
    bool finished = false; // every line is read (or the file has ended)
    bool stopped = false;  // the calling thread wants no more lines
    int helpersWaiting = 0;
    bool callerWaiting = false;

    const auto mayRead = [&] { return !reading && !finished && nextChunk < added + ring; };
    // Takes the next chunk, reads and parses it. Called with the lock held
    // and mayRead(); returns with the lock held.
    const auto readNext = [&](std::unique_lock<std::mutex>& held) {
        const std::size_t c = nextChunk++;
        ChunkOf& chunk = chunks[c % ring];
        reading = true;
        held.unlock();
        const std::size_t wanted = std::min(CHUNK_LINES, total - linesRead);
        std::size_t count = 0;
        bool ended = false;
        while (count < wanted && !ended) {
            if (readPlgLine(chunk.lines[count].text, in))
                ++count;
            else
                ended = true;
        }
        chunk.count = count;
        chunk.first = linesRead;
        linesRead += count;
        chunk.bytesLeft = bytesLeft(in);
        const bool last = ended || linesRead == total;
        held.lock();
        reading = false;
        finished = last;
        // The next chunk may be read: by a helper that waits, else by the
        // calling thread if it waits.
        if (helpersWaiting > 0)
            canRead.notify_one();
        else if (callerWaiting)
            isReady.notify_one();
        held.unlock();
        chunk.data.clear(); // keeps its storage for the next chunk
        for (std::size_t j = 0; j < count; ++j)
            parse(chunk.lines[j].text, chunk.parsed[j], chunk.data);
        held.lock();
        chunk.ready = true;
        if (callerWaiting) isReady.notify_one();
    };
    // The helpers read lines of this conversion's file: they note a
    // "##MULTI" line and test for warnings in its state.
    ReadingState& conversionReading = ::reading();
    SceneState& conversionScene = scene();
    const auto help = [&] {
        const ReadingBinding readingBound(conversionReading);
        const SceneBinding sceneBound(conversionScene);
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            ++helpersWaiting;
            canRead.wait(held, [&] { return stopped || finished || mayRead(); });
            --helpersWaiting;
            if (stopped || finished) return;
            readNext(held);
        }
    };
    // A thread the system refuses is one helper fewer.
    for (std::size_t h = 1; h < threads; ++h)
        if (!tryStartThread(pool, help)) break;
    const auto stop = [&] {
        {
            const std::lock_guard<std::mutex> held(lock);
            stopped = true;
        }
        canRead.notify_all();
        for (std::thread& t : pool) t.join();
    };

    for (std::size_t c = 0;; ++c) {
        ChunkOf& chunk = chunks[c % ring];
        {
            std::unique_lock<std::mutex> held(lock);
            // While chunk c is not ready, read the next one, or wait.
            while (!chunk.ready) {
                if (c >= nextChunk && finished) {
                    held.unlock();
                    stop();
                    return BatchResult::DONE;
                }
                if (mayRead()) {
                    readNext(held);
                } else {
                    callerWaiting = true;
                    isReady.wait(held);
                    callerWaiting = false;
                }
            }
        }
        for (std::size_t j = 0; j < chunk.count; ++j)
            if (!add(chunk.lines[j].text, chunk.parsed[j], chunk.data, chunk.first + j,
                     chunk.bytesLeft)) {
                stop();
                return BatchResult::FAILED;
            }
        const std::lock_guard<std::mutex> held(lock);
        chunk.ready = false;
        ++added;
        if (helpersWaiting > 0) canRead.notify_one();
    }
}

BatchResult readVerticesInBatches(TextInput& in, Rep& rep, int vertexCount, bool& normalsLost) {
    return readInBatches<VertexLine, NoChunkData>(
        in, static_cast<std::size_t>(vertexCount),
        [](const char(&text)[PLG_LINE_SIZE], VertexLine& parsed, NoChunkData&) {
            parsed = parseVertexLine(text, std::end(text));
        },
        [&](const char*, const VertexLine& parsed, NoChunkData&, std::size_t, std::size_t) {
            return addVertex(parsed, rep, normalsLost);
        });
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

BatchResult readPolygonsInBatches(TextInput& in, Rep& rep, int polygonCount) {
    std::int32_t lastMain = NO_POLYGON;
    ColorWordCache colors; // for the lines parsed again
    const auto total = static_cast<std::size_t>(polygonCount);
    return readInBatches<BatchPolygon, ChunkIndices>(
        in, total,
        [](const char(&text)[PLG_LINE_SIZE], BatchPolygon& parsed, ChunkIndices& chunk) {
            std::int32_t given[MAX_FILLED_POINTS];
            parsed.line = parsePolygonLine(text, given, chunk.colors);
            const auto count = static_cast<std::size_t>(parsed.line.count);
            parsed.noRoom = ChunkIndices::ROOM - chunk.used < count;
            if (parsed.noRoom) return;
            parsed.first = chunk.used;
            std::copy(given, given + count, chunk.given.begin() + static_cast<long>(chunk.used));
            chunk.used += count;
        },
        [&](const char* text, const BatchPolygon& parsed, ChunkIndices& chunk, std::size_t number,
            std::size_t left) {
            if (rep.pointStore.capacity() - rep.pointStore.size() < MAX_FILLED_POINTS)
                reserveMorePoints(left, rep, static_cast<int>(total - number));
            std::int32_t again[MAX_FILLED_POINTS];
            // The same text parses to the same line.
            const PolygonLine line =
                parsed.noRoom ? parsePolygonLine(text, again, colors) : parsed.line;
            std::int32_t* given = parsed.noRoom ? again : chunk.given.data() + parsed.first;
            // The input is another thread's: no place for warnings, which
            // are off here.
            return addPolygonLine(line, given, rep, lastMain, nullptr) != PolygonResult::FAILED;
        });
}

// The vertex and polygon lines of one representation. A file that ends
// early ends the Rep there with what was read. False on a failure.
// Storage is reserved from the header's counts, bounded by what the rest
// of the file can hold, so that a large mesh does not grow its arrays step
// by step; without room for that the arrays grow as they go.
bool readRep(TextInput& in, char (&scratch)[PLG_LINE_SIZE], Rep& rep, const Header& header) {
    const WarningPlace headerPlace = placeOf(in);
    // Warnings name the lines in the file's order: with them on, the lines
    // are read one by one.
    const bool threaded = reading().plg.threads > 1 && !warningsOn();
    bool normalsLost = false;
    const std::size_t vertexBound = linesBound(in, header.vertexCount, SHORTEST_VERTEX_LINE);
    (void)tryGrow(vertexBound > rep.vertices.capacity(),
                  [&] { rep.vertices.reserve(vertexBound); });
    BatchResult batched = BatchResult::NO_ROOM;
    if (threaded && vertexBound >= reading().plg.parallelMinLines)
        batched = readVerticesInBatches(in, rep, header.vertexCount, normalsLost);
    if (batched == BatchResult::FAILED) return false;
    if (batched == BatchResult::NO_ROOM) {
        for (int i = 0; i < header.vertexCount; ++i) {
            const PlgLine line = nextPlgLine(scratch, in);
            if (!line.text) break;
            if (warningsOn()) warnVertexLine(line.text, line.limit, in);
            if (!addVertex(parseVertexLine(line.text, line.limit), rep, normalsLost)) return false;
        }
    }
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
    if (threaded && polygonBound >= reading().plg.parallelMinLines) {
        batched = readPolygonsInBatches(in, rep, header.polygonCount);
        if (batched != BatchResult::NO_ROOM) return batched == BatchResult::DONE;
    }
    std::int32_t lastMain = NO_POLYGON;
    std::int32_t given[MAX_FILLED_POINTS];
    ColorWordCache colors;
    for (int i = 0; i < header.polygonCount; ++i) {
        if (rep.pointStore.capacity() - rep.pointStore.size() < MAX_FILLED_POINTS)
            reserveMorePoints(bytesLeft(in), rep, header.polygonCount - i);
        const PlgLine line = nextPlgLine(scratch, in);
        if (!line.text) {
            warn(WarningKind::SHORT_FILE, headerPlace, "the file ends after ", i, " of the ",
                 header.polygonCount, " polygon lines");
            break;
        }
        if (warningsOn()) warnPolygonLine(line.text, in);
        if (addPolygonLine(parsePolygonLine(line.text, given, colors), given, rep, lastMain, &in) ==
            PolygonResult::FAILED)
            return false;
    }
    return true;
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

namespace {

struct ColorPart {
    long value = 0;
    const char* end = nullptr; // nullptr: the part does not begin with a number
};

// The integer literal at the start of a part of a colour field that ends at
// fieldEnd; a part that does not begin with a number counts as 0.
ColorPart readColorPart(const char* part, const char* fieldEnd) {
    if (part >= fieldEnd) return {};
    char* end = nullptr;
    // The part begins with no white space, so strtol starts right at it and
    // stops at the next underscore or at the end of the field.
    const long v = scanInteger(part, &end);
    if (end == part) return {};
    return {v, end};
}

} // namespace

ColorWords parseColorWords(const char* line) {
    // The field is the first word of the line; when it is malformed or
    // unknown, or its last number is missing, the count n follows the field.
    const char* field = line;
    while (isCSpace(*field)) ++field;
    const char* fieldEnd = field;
    while (*fieldEnd != '\0' && !isCSpace(*fieldEnd)) ++fieldEnd;
    ColorWords result{1, fieldEnd};

    const auto length = static_cast<std::size_t>(fieldEnd - field);
    const auto* first = static_cast<const char*>(std::memchr(field, '_', length));
    if (!first) return result;
    const std::string_view word(field, static_cast<std::size_t>(first - field));

    if (equalsIgnoreCase(word, "indexed")) {
        const ColorPart n = readColorPart(first + 1, fieldEnd);
        result.code = static_cast<ColorCode>(0x8000 | (toInt(n.value) & 0x7FFF));
        if (n.end) result.end = n.end;
        return result;
    }

    unsigned type;
    if (equalsIgnoreCase(word, "shaded"))
        type = 1;
    else if (equalsIgnoreCase(word, "metal"))
        type = 2;
    else if (equalsIgnoreCase(word, "glass"))
        type = 3;
    else
        return result;
    const auto* second = static_cast<const char*>(
        std::memchr(first + 1, '_', static_cast<std::size_t>(fieldEnd - first - 1)));
    if (!second) return result;

    const auto h = static_cast<unsigned>(toInt(readColorPart(first + 1, fieldEnd).value)) & 15u;
    const ColorPart vPart = readColorPart(second + 1, fieldEnd);
    const auto v = static_cast<unsigned>(toInt(vPart.value));
    const unsigned low = type == 1 ? (v & 255u) : (v & 31u) * 8u;
    result.code = static_cast<ColorCode>((type << 12) + h * 256u + low);
    if (vPart.end) result.end = vPart.end;
    return result;
}

ColorWords ColorWordCache::parse(const char* line) {
    const char* field = line;
    while (isCSpace(*field)) ++field;
    const char* fieldEnd = field;
    while (*fieldEnd != '\0' && !isCSpace(*fieldEnd)) ++fieldEnd;
    const auto length = static_cast<std::size_t>(fieldEnd - field);
    if (length == 0 || length > LONGEST) return parseColorWords(line);
    const std::size_t slot = (length + static_cast<unsigned char>(field[0]) * 3u +
                              static_cast<unsigned char>(field[length - 1]) * 7u +
                              static_cast<unsigned char>(field[length / 2]) * 13u) %
                             SLOTS;
    Entry& entry = entries_[slot];
    if (entry.length == length && std::memcmp(entry.field, field, length) == 0)
        return ColorWords{entry.code, field + entry.endOffset};
    const ColorWords words = parseColorWords(line);
    // The end lies within the field; anything else is not kept.
    if (words.end >= field && words.end <= fieldEnd) {
        entry.length = static_cast<std::uint8_t>(length);
        std::memcpy(entry.field, field, length);
        entry.code = words.code;
        entry.endOffset = static_cast<std::uint8_t>(words.end - field);
    }
    return words;
}

Shape* loadPlgShape(TextInput& in) {
    reading().plg.multiRep = false;
    reading().plg.endedBeforeObject = false;
    beginLoadSurfaces();
    // The Surfaces that this load makes are the ones in front of this in
    // allSurfaces: nothing else makes Surfaces while a file is read.
    Surface* const surfacesBefore = scene().surfaces.allSurfaces;
    char line[PLG_LINE_SIZE];
    Shape* shape = nullptr;
    Rep* lastRep = nullptr; // Reps keep the order of the file
    // A load that gives none gives back all it built: nothing refers to it.
    const auto fail = [&](Rep* unlisted) -> Shape* {
        releaseRep(unlisted);
        releaseShape(shape);
        releaseSurfacesSince(surfacesBefore);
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
        if (!readRep(in, line, *rep, header)) return fail(rep);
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

    const std::vector<Surface*>& surfaces = loadSurfaces().surfaces;
    if (!surfaces.empty()) {
        if (SurfaceMap* map = createSurfaceMap(static_cast<long>(surfaces.size()))) {
            std::copy(surfaces.begin(), surfaces.end(), map->entries.begin());
            shape->surfaceMap = map;
        } else {
            releaseSurfacesSince(surfacesBefore); // no map holds them
        }
    }
    computeShapeBounds(shape);
    return shape;
}

void releasePlgShape(Shape* shape) {
    if (!shape) return;
    if (SurfaceMap* map = shape->surfaceMap) {
        for (Surface* s : map->entries) releaseSurface(s);
        releaseSurfaceMap(map);
    }
    releaseShape(shape);
}
