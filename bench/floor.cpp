// The floor that the benchmark holds the converter against: the least work
// that turns the first object of a PLG file into the Coordinate3 and
// IndexedFaceSet text that the converter writes for it, and nothing else.
//
//     quendarl_floor file.plg [outputScale]       (outputScale: 0.001)
//
// The file streamed in fixed-size blocks through one reused buffer (lines
// found with memchr, a line cut by a block's end moved to the front before
// the next read), std::from_chars for the numbers, one fixed output buffer
// of 256 KiB flushed as it fills, std::to_chars for the text. It
// keeps what the writer needs and in the same form: float vertices, z
// negated and times the output scale; each polygon's indices in reverse
// (as the reader stores them) and the polygons in reverse file order (the
// reader files each at the head of its list); colour indices by first use
// of each (type, hue, value), or the low 15 bits of an indexed colour.
//
// It reads what the benchmark generates: one representation, lines shorter
// than the reader's 99 characters, no detail polygons and no point or line
// polygons (polygons of fewer than three points are left out here), no
// hexadecimal floats. On anything else it may differ from the converter.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// -- Input

// The text of a file read in blocks: bytes [at, length) of buf are read
// and not yet taken. The text ends at the file's end or at its first
// Ctrl-Z (0x1A), whichever comes first.
struct Input {
    static constexpr std::size_t BLOCK = 256 << 10;
    std::FILE* file;
    std::vector<char> buf = std::vector<char>(BLOCK);
    std::size_t at = 0;
    std::size_t length = 0;
    bool ended = false;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Moves the bytes not yet taken to the front of the buffer and reads the
// next block after them; the buffer doubles when one line fills it.
void refill(Input& in) {
    const std::size_t rest = in.length - in.at;
    std::memmove(in.buf.data(), in.buf.data() + in.at, rest);
    in.at = 0;
    in.length = rest;
    if (rest == in.buf.size()) in.buf.resize(in.buf.size() * 2);
    const std::size_t got = std::fread(in.buf.data() + rest, 1, in.buf.size() - rest, in.file);
    if (got == 0) {
        in.ended = true;
        return;
    }
    const char* fresh = in.buf.data() + rest;
    const char* stop = static_cast<const char*>(std::memchr(fresh, 0x1A, got));
    in.length = rest + (stop ? static_cast<std::size_t>(stop - fresh) : got);
    if (stop) in.ended = true;
}

// The next line that holds more than white space once its comment is cut
// off, or an empty view at the end of the text. The view stays valid until
// the next call.
std::string_view nextLine(Input& in) {
    for (;;) {
        const char* start = in.buf.data() + in.at;
        const std::size_t avail = in.length - in.at;
        const char* lineEnd =
            avail ? static_cast<const char*>(std::memchr(start, '\n', avail)) : nullptr;
        if (lineEnd) {
            in.at += static_cast<std::size_t>(lineEnd - start) + 1;
        } else if (!in.ended) {
            refill(in);
            continue;
        } else if (avail) {
            lineEnd = start + avail;
            in.at = in.length;
        } else {
            return {};
        }
        const char* hash = static_cast<const char*>(std::memchr(start, '#', lineEnd - start));
        const char* stop = hash ? hash : lineEnd;
        for (const char* p = start; p < stop; ++p)
            if (!isBlank(*p)) return {start, static_cast<std::size_t>(stop - start)};
    }
}

const char* skipBlanks(const char* p, const char* end) {
    while (p < end && isBlank(*p)) ++p;
    return p;
}

// A real number read straight into a float, as the reader reads vertex
// lines (correctly rounded, as strtof does); 0 without one.
float readReal(const char*& p, const char* end) {
    p = skipBlanks(p, end);
    if (p < end && *p == '+') ++p;
    float v = 0;
    const auto result = std::from_chars(p, end, v);
    if (result.ec == std::errc()) p = result.ptr;
    return v;
}

// An integer literal: 0x hexadecimal, a leading 0 octal, else decimal;
// 0 without one.
// Inlines the conversion, so that decimal text (by far the most common)
// gets one specialised for base 10.
[[gnu::flatten]] long readLiteral(const char*& p, const char* end) {
    p = skipBlanks(p, end);
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int base = 10;
    if (p < end && *p == '0') {
        base = 8;
        if (end - p > 2 && (p[1] == 'x' || p[1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(p[2]))) {
            base = 16;
            p += 2;
        }
    }
    long v = 0;
    const auto result =
        base == 10 ? std::from_chars(p, end, v, 10) : std::from_chars(p, end, v, base);
    if (result.ec == std::errc()) p = result.ptr;
    return negative ? -v : v;
}

// A decimal integer (the counts of a header line); 0 without one.
long readDecimal(const char*& p, const char* end) {
    p = skipBlanks(p, end);
    if (p < end && *p == '+') ++p;
    long v = 0;
    const auto result = std::from_chars(p, end, v);
    if (result.ec == std::errc()) p = result.ptr;
    return v;
}

bool wordIs(std::string_view word, std::string_view lower) {
    if (word.size() != lower.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// A word-form colour field such as shaded_10_5; leaves p just after its
// last number. A malformed field gives the ColorCode 1.
long readColourWords(const char*& p, const char* end) {
    const char* underscore = p;
    while (underscore < end && *underscore != '_' && !isBlank(*underscore)) ++underscore;
    const std::string_view word(p, static_cast<std::size_t>(underscore - p));
    if (underscore == end || *underscore != '_') {
        p = underscore;
        return 1;
    }
    p = underscore + 1;
    if (wordIs(word, "indexed")) return readLiteral(p, end) | 0x8000;
    long base;
    long valueMask, valueShift;
    if (wordIs(word, "shaded"))
        base = 0x1000, valueMask = 255, valueShift = 0;
    else if (wordIs(word, "metal"))
        base = 0x2000, valueMask = 31, valueShift = 3;
    else if (wordIs(word, "glass"))
        base = 0x3000, valueMask = 31, valueShift = 3;
    else
        return 1;
    const long hue = readLiteral(p, end);
    const char* second = p;
    while (second < end && *second != '_' && !isBlank(*second)) ++second;
    if (second == end || *second != '_') return 1;
    p = second + 1;
    const long value = readLiteral(p, end);
    return base + (hue & 15) * 256 + ((value & valueMask) << valueShift);
}

// Colour indices of a load: a ColorCode's index is the position of its
// (type, hue, value) among those met so far.
struct Colours {
    std::vector<int> indexOfCode = std::vector<int>(0x10000, -1);
    std::vector<std::uint32_t> keys;

    int indexOf(long colour) {
        const unsigned code = static_cast<unsigned>(colour) & 0xFFFF;
        if (code & 0x8000) return static_cast<int>(code & 0x7FFF);
        int& slot = indexOfCode[code];
        if (slot >= 0) return slot;
        unsigned type = (code >> 12) & 0xF, hue = (code >> 8) & 0xF, value = code & 0xFF;
        if (type == 0 && hue != 0) hue = 0, value = (code >> 4) & 0xF;
        if (type == 5) value = code & 0xF0;
        const std::uint32_t key = type << 16 | hue << 8 | value;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return slot = static_cast<int>(i);
        keys.push_back(key);
        return slot = static_cast<int>(keys.size() - 1);
    }
};

// -- Output

struct Output {
    static constexpr std::size_t CAPACITY = 256 << 10;
    static constexpr std::size_t ROOM = 512; // more than one number or one literal text needs
    char* buf = static_cast<char*>(std::malloc(CAPACITY + ROOM));
    std::size_t used = 0;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() {
        flush();
        std::free(buf);
    }
    void flush() {
        std::fwrite(buf, 1, used, stdout);
        used = 0;
    }
    void room() {
        if (used >= CAPACITY) flush();
    }
    void put(std::string_view s) {
        std::memcpy(buf + used, s.data(), s.size());
        used += s.size();
        room();
    }
    void putInt(int v) {
        used = static_cast<std::size_t>(std::to_chars(buf + used, buf + used + ROOM, v).ptr - buf);
        room();
    }
    // "%f", with no minus sign before a value whose digits are all zero.
    void putFixed(double v) {
        char* start = buf + used;
        char* stop = std::to_chars(start, start + ROOM, v, std::chars_format::fixed, 6).ptr;
        if (*start == '-') {
            const char* p = start + 1;
            while (p < stop && (*p == '0' || *p == '.')) ++p;
            if (p == stop) {
                std::memmove(start, start + 1, static_cast<std::size_t>(stop - start - 1));
                --stop;
            }
        }
        used = static_cast<std::size_t>(stop - buf);
        room();
    }
};

} // namespace

// Everything it calls inlined: the per-line helpers and the output's
// writers run once per number.
[[gnu::flatten]] int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: quendarl_floor file.plg [outputScale]\n", stderr);
        return 2;
    }
    const float scale = argc > 2 ? std::strtof(argv[2], nullptr) : 0.001f;

    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    Input in{file};

    std::string_view header = nextLine(in);
    const char* p = skipBlanks(header.data(), header.data() + header.size());
    while (p < header.data() + header.size() && !isBlank(*p)) ++p;
    const long vertexCount = readDecimal(p, header.data() + header.size());
    const long polygonCount = readDecimal(p, header.data() + header.size());
    if (vertexCount < 1) return 0;

    std::vector<float> vertices(static_cast<std::size_t>(vertexCount) * 3);
    for (long v = 0; v < vertexCount; ++v) {
        const std::string_view line = nextLine(in);
        const char* q = line.data();
        const char* end = q + line.size();
        for (int k = 0; k < 3; ++k)
            vertices[static_cast<std::size_t>(v * 3 + k)] = readReal(q, end);
    }

    // Polygons in file order: colour index, first point, point count.
    struct Polygon {
        int colorIndex;
        std::uint32_t first;
        std::uint32_t count;
    };
    std::vector<Polygon> polygons;
    std::vector<int> points;
    Colours colours;
    polygons.reserve(static_cast<std::size_t>(polygonCount > 0 ? polygonCount : 0));
    points.reserve(polygons.capacity() * 3);
    for (long k = 0; k < polygonCount; ++k) {
        const std::string_view line = nextLine(in);
        if (line.empty()) break;
        const char* q = line.data();
        const char* end = q + line.size();
        const long colour =
            (*q >= '0' && *q <= '9') ? readLiteral(q, end) : readColourWords(q, end);
        const long n = readLiteral(q, end);
        if (n < 1) return 0;
        const std::size_t first = points.size();
        for (long i = 0; i < n; ++i) points.push_back(static_cast<int>(readLiteral(q, end)));
        std::reverse(points.begin() + static_cast<std::ptrdiff_t>(first), points.end());
        polygons.push_back({colours.indexOf(colour), static_cast<std::uint32_t>(first),
                            static_cast<std::uint32_t>(n)});
    }

    Output out;
    const double s = scale;
    out.put("\tCoordinate3 { point [\n");
    for (std::size_t v = 0; v < vertices.size(); v += 3) {
        out.put("\t\t");
        out.putFixed(static_cast<double>(vertices[v]) * s);
        out.put(" ");
        out.putFixed(static_cast<double>(vertices[v + 1]) * s);
        out.put(" ");
        out.putFixed(static_cast<double>(vertices[v + 2]) * -s);
        out.put(",\n");
    }
    out.put("\t\t]\n\t}\n");

    bool anyFace = false;
    for (const Polygon& polygon : polygons) anyFace |= polygon.count >= 3;
    if (!anyFace) return 0;
    out.put("\tIndexedFaceSet {\n\t\tcoordIndex [\n\t\t\t");
    for (auto polygon = polygons.rbegin(); polygon != polygons.rend(); ++polygon) {
        if (polygon->count < 3) continue;
        for (std::uint32_t i = 0; i < polygon->count; ++i) {
            out.putInt(points[polygon->first + i]);
            out.put(", ");
        }
        out.put("-1, \n\t\t\t");
    }
    out.put("]\n\t\tmaterialIndex [\n");
    for (auto polygon = polygons.rbegin(); polygon != polygons.rend(); ++polygon) {
        if (polygon->count < 3) continue;
        out.put("\t\t\t");
        out.putInt(polygon->colorIndex);
        out.put(",\n");
    }
    out.put("\t\t]\n\t}\n");
    return 0;
}
