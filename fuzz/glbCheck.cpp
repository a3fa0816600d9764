/*
 * Takes a binary glTF file apart in memory and returns a text for the first rule it breaks, or an
 * empty one. The framing is checked first, which bounds the JSON chunk. A small recursive reader
 * then turns that chunk into a tree of values, and the rest of the work looks fields up in that
 * tree and reads numbers straight from the binary chunk. Buffer views are checked before
 * accessors, accessors before meshes, and meshes before nodes, because each stage indexes the
 * tables or trusts the ranges that the one before has checked. The order of the checks is
 * therefore part of their correctness.
 */
#include "glbCheck.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// ---- a small JSON reader ----

struct Json {
    // The kind says which of the other members carry the value. The rest keep their defaults, so
    // the number of a string reads as 0 and the items of an object are empty.
    enum Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    double number = 0;
    std::string text;
    std::vector<Json> items;       // of an array
    std::vector<std::string> keys; // of an object
    std::vector<Json> values;      // of an object, key by key

    // A linear search in file order. A value that is not an object has no keys and gives null. The
    // pointer leads into this value's own vector, so it lasts only while that vector is unchanged.
    [[nodiscard]] const Json* field(std::string_view name) const {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == name) return &values[i];
        return nullptr;
    }
};

// Bounds the recursion of JsonReader::value, so that a text of nothing but opening brackets ends
// in an error and not in an exhausted call stack. The root is at depth 0, so depth 64 is still
// read and 65 is refused.
constexpr int MAX_DEPTH = 64;

// A recursive descent over s, which it does not own. Each parsing method starts at `at` and, on
// success, leaves it just past what it read; on failure it returns false, which every caller
// passes straight up.
struct JsonReader {
    std::string_view s;
    std::size_t at = 0;
    std::string problem;

    bool fail(const char* what) {
        // Only the first failure is kept, with the position where it was met.
        if (problem.empty()) problem = std::string(what) + " at JSON byte " + std::to_string(at);
        return false;
    }
    void skipSpace() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r'))
            ++at;
    }
    bool literal(std::string_view word) {
        // Near the end substr gives fewer characters, so a cut-off "tru" compares unequal and
        // nothing past the end is read.
        if (s.substr(at, word.size()) != word) return fail("unknown word");
        at += word.size();
        return true;
    }
    // Expects `at` on the opening quote and leaves it past the closing one. Bytes from 0x80 up are
    // copied unchecked, as the whole chunk has passed validUtf8 before the reader starts.
    bool string(std::string& out) {
        ++at; // the opening quote
        while (at < s.size() && s[at] != '"') {
            const auto c = static_cast<unsigned char>(s[at]);
            if (c < 0x20) return fail("control character in a string");
            if (c == '\\') {
                // A backslash as the last byte leaves the loop and is reported below as a string
                // not closed.
                if (++at >= s.size()) break;
                const char e = s[at];
                if (e == 'u') {
                    // `at` is on the 'u' and the digits are at + 1 to at + 4, so at + 4 must still
                    // be inside the text.
                    if (at + 4 >= s.size()) return fail("short \\u escape");
                    for (int k = 1; k <= 4; ++k)
                        if (!std::isxdigit(static_cast<unsigned char>(s[at + k])))
                            return fail("bad \\u escape");
                    // The escape is checked but not decoded: one '?' stands for it, whatever its
                    // digits. The other escapes are kept as their letter, so \n adds an 'n'.
                    out += '?';
                    at += 5;
                    continue;
                }
                if (!std::strchr("\"\\/bfnrt", e)) return fail("bad escape");
                out += e;
                ++at;
                continue;
            }
            out += static_cast<char>(c);
            ++at;
        }
        if (at >= s.size()) return fail("string not closed");
        ++at;
        return true;
    }
    // Walks the JSON grammar by hand before converting, because strtod alone would also take forms
    // that JSON forbids, such as "0x10", "inf" or "+1".
    bool number(double& out) {
        const std::size_t start = at;
        if (at < s.size() && s[at] == '-') ++at;
        // Moves past a run of digits and tells whether there was at least one.
        auto digits = [&] {
            const std::size_t from = at;
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
            return at > from;
        };
        if (!digits()) return fail("number without digits");
        // The sign is left out of the count: "-0" has length 2, not above 1 + 1, and passes, while
        // "-012" has length 4 and is refused.
        if (s[start + (s[start] == '-')] == '0' && at - start > 1u + (s[start] == '-'))
            return fail("number with a leading zero");
        if (at < s.size() && s[at] == '.') {
            ++at;
            if (!digits()) return fail("no digits after the point");
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (!digits()) return fail("no digits in the exponent");
        }
        // strtod needs a terminated string, which a view into the chunk is not, hence the copy.
        const std::string text(s.substr(start, at - start));
        out = std::strtod(text.c_str(), nullptr);
        // A number that is well formed but too large, such as 1e999, comes back from strtod as
        // infinity.
        if (!std::isfinite(out)) return fail("number out of range");
        return true;
    }
    bool value(Json& v, int depth) {
        if (depth > MAX_DEPTH) return fail("nested too deep");
        skipSpace();
        if (at >= s.size()) return fail("value expected");
        const char c = s[at];
        if (c == '{') {
            v.kind = Json::OBJECT;
            ++at;
            skipSpace();
            if (at < s.size() && s[at] == '}') return ++at, true;
            while (true) {
                // After a comma the loop always expects another key, so {"a":1,} fails here on the
                // closing brace.
                skipSpace();
                if (at >= s.size() || s[at] != '"') return fail("key expected");
                std::string key;
                if (!string(key)) return false;
                // field returns the first match, so a second value under the same key would go
                // unseen if it were let in.
                if (v.field(key)) return fail("key given twice");
                skipSpace();
                if (at >= s.size() || s[at] != ':') return fail("':' expected");
                ++at;
                Json item;
                if (!value(item, depth + 1)) return false;
                // Key and value are appended together, once the value has been read, so that
                // keys[i] always belongs to values[i].
                v.keys.push_back(std::move(key));
                v.values.push_back(std::move(item));
                skipSpace();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return fail("',' or '}' expected");
            }
        }
        if (c == '[') {
            v.kind = Json::ARRAY;
            ++at;
            skipSpace();
            if (at < s.size() && s[at] == ']') return ++at, true;
            while (true) {
                Json item;
                // After a comma a value must follow: in [1,] the ']' is taken for the start of a
                // number and refused for having no digits.
                if (!value(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                skipSpace();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return fail("',' or ']' expected");
            }
        }
        if (c == '"') return v.kind = Json::STRING, string(v.text);
        if (c == 't') return v.kind = Json::BOOLEAN, literal("true");
        if (c == 'f') return v.kind = Json::BOOLEAN, literal("false");
        if (c == 'n') return v.kind = Json::NUL, literal("null");
        // Any other character is tried as a number, which fails when no digit follows.
        return v.kind = Json::NUMBER, number(v.number);
    }
};

// Takes the number of continuation bytes from the lead byte and requires each of them to begin
// with the bits 10.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The 9 marks a byte that cannot begin a character: a stray continuation byte, or one from
        // 0xF8 up.
        std::size_t n = b < 0x80         ? 0
                        : (b >> 5) == 6  ? 1
                        : (b >> 4) == 14 ? 2
                        : (b >> 3) == 30 ? 3
                                         : 9;
        // The last continuation byte is at i + n, so a character cut off by the end of the text is
        // refused before it is read.
        if (n == 9 || i + n >= s.size()) return false;
        if (n == 1 && b < 0xC2) return false; // overlong
        for (std::size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// Reads four bytes, lowest first, whatever the machine's byte order: 67 6C 54 46 gives 0x46546C67.
// The caller must know that at + 4 does not pass the end.
std::uint32_t word(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
    return v;
}

// Copies the bits into a float, as a cast of the integer would convert its value instead. Needs
// four bytes at `at`, as word does.
float floatAt(std::string_view s, std::size_t at) {
    const std::uint32_t w = word(s, at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// A non-negative whole number field, or -1 when it is missing or not one.
long long whole(const Json& object, std::string_view name, long long missing = -1) {
    // Absent and malformed are kept apart: an absent field gives `missing`, while a present one
    // that is no whole number gives -2. A byteOffset of 1.5 therefore stays an error even where
    // the default is 0.
    const Json* v = object.field(name);
    if (!v) return missing;
    // Up to 1e15 a double holds every whole number exactly, and the sum of two such values still
    // fits in a long long.
    if (v->kind != Json::NUMBER || v->number < 0 || v->number != std::floor(v->number) ||
        v->number > 1e15)
        return -2;
    return static_cast<long long>(v->number);
}

// A missing field and one that is not an array both give an empty list, so callers can loop
// without asking. The empty list is static because a reference to it is returned.
const std::vector<Json>& listOf(const Json& root, std::string_view name) {
    static const std::vector<Json> none;
    const Json* v = root.field(name);
    return v && v->kind == Json::ARRAY ? v->items : none;
}

// An accessor whose range has been checked: the offset already includes that of its view, and the
// stride is never left at 0.
struct Accessor {
    long long offset = 0; // in the binary chunk
    long long count = 0;
    int componentSize = 4;
    int components = 1;
    long long stride = 0;
    bool isFloat = false;
};

} // namespace

std::string checkGlb(std::string_view file) {
    // 12 bytes of header and 8 of chunk header; this is what allows the reads up to offset 16
    // below.
    if (file.size() < 20) return "shorter than a header and a chunk header";
    if (word(file, 0) != 0x46546C67) return "no glTF magic";
    if (word(file, 4) != 2) return "version is not 2";
    if (word(file, 8) != file.size()) return "header length is not the file's length";
    const std::size_t jsonLength = word(file, 12);
    if (word(file, 16) != 0x4E4F534A) return "first chunk is not JSON";
    if (jsonLength % 4 != 0) return "JSON chunk length not a multiple of 4";
    if (20 + jsonLength > file.size()) return "JSON chunk passes the end of the file";
    const std::string_view jsonChunk = file.substr(20, jsonLength);
    if (!validUtf8(jsonChunk)) return "JSON chunk is not valid UTF-8";
    JsonReader reader;
    reader.s = jsonChunk;
    Json root;
    if (!reader.value(root, 0)) return reader.problem;
    if (root.kind != Json::OBJECT) return "JSON is not an object";
    // The reader stops right after the root's closing brace, so whatever remains is padding. Only
    // spaces pass, not the other white space that skipSpace takes.
    for (std::size_t i = reader.at; i < jsonChunk.size(); ++i)
        if (jsonChunk[i] != ' ') return "JSON chunk padded with other bytes than spaces";
    // Padding is at most 3 bytes: 41 bytes of text in a chunk of 44 pass, in a chunk of 48 they do
    // not.
    if (reader.at + 4 <= jsonChunk.size()) return "JSON chunk padded by 4 bytes or more";

    std::string_view bin;
    const std::size_t binStart = 20 + jsonLength;
    // The binary chunk is optional; without it bin stays empty.
    if (binStart < file.size()) {
        if (binStart + 8 > file.size()) return "short binary chunk header";
        const std::size_t binLength = word(file, binStart);
        if (word(file, binStart + 4) != 0x004E4942) return "second chunk is not BIN";
        if (binLength % 4 != 0) return "BIN chunk length not a multiple of 4";
        // Equality, not just a bound: it keeps the chunk inside the file and also rules out a
        // third chunk.
        if (binStart + 8 + binLength != file.size()) return "BIN chunk does not end the file";
        bin = file.substr(binStart + 8, binLength);
    }
    const std::vector<Json>& buffers = listOf(root, "buffers");
    // Stays 0 without a buffer, so that any buffer view then fails its range check.
    long long bufferLength = 0;
    if (!buffers.empty()) {
        if (buffers.size() != 1) return "more than one buffer";
        bufferLength = whole(buffers[0], "byteLength");
        if (bufferLength < 0) return "buffer without byteLength";
        // The chunk may exceed the buffer by its padding alone: a chunk of 12 bytes fits a
        // byteLength of 9 to 12.
        if (bufferLength > static_cast<long long>(bin.size()) ||
            static_cast<long long>(bin.size()) - bufferLength >= 4)
            return "buffer length does not fit the BIN chunk";
        for (std::size_t i = static_cast<std::size_t>(bufferLength); i < bin.size(); ++i)
            if (bin[i] != 0) return "BIN chunk padded with other bytes than zeros";
    } else if (!bin.empty()) {
        return "BIN chunk without a buffer";
    }

    struct View {
        long long offset, length, stride;
    };
    std::vector<View> views;
    for (const Json& v : listOf(root, "bufferViews")) {
        const long long offset = whole(v, "byteOffset", 0), length = whole(v, "byteLength");
        const long long stride = whole(v, "byteStride", 0);
        // A missing buffer or byteLength reads as -1 and is refused here too.
        if (whole(v, "buffer") != 0 || offset < 0 || length <= 0 || stride < 0)
            return "buffer view without buffer 0, offset or length";
        if (offset + length > bufferLength) return "buffer view passes the end of the buffer";
        views.push_back({offset, length, stride});
    }
    std::vector<Accessor> accessors;
    for (const Json& a : listOf(root, "accessors")) {
        const long long view = whole(a, "bufferView"), offset = whole(a, "byteOffset", 0);
        const long long count = whole(a, "count"), type = whole(a, "componentType");
        const Json* shape = a.field("type");
        if (view < 0 || view >= static_cast<long long>(views.size()) || offset < 0 || count <= 0)
            return "accessor without a view, offset or count";
        Accessor acc;
        // 0 marks a component type that is not accepted.
        acc.componentSize = type == 5126 || type == 5125 ? 4
                            : type == 5123               ? 2
                            : type == 5121               ? 1
                                                         : 0;
        if (!acc.componentSize) return "accessor of an unknown component type";
        acc.isFloat = type == 5126;
        if (!shape || shape->kind != Json::STRING) return "accessor without a type";
        acc.components = shape->text == "SCALAR" ? 1
                         : shape->text == "VEC3" ? 3
                         : shape->text == "VEC4" ? 4
                                                 : 0;
        if (!acc.components) return "accessor of an unexpected type";
        const View& v = views[static_cast<std::size_t>(view)];
        const long long element = acc.componentSize * acc.components;
        // Without a byteStride the elements are packed one after another.
        acc.stride = v.stride ? v.stride : element;
        // Both tests are needed: with 4-byte components, offset 4 in a view at 2 passes the first
        // and fails the second, and offset 2 in that view does the reverse.
        if (offset % acc.componentSize || (v.offset + offset) % acc.componentSize)
            return "accessor offset not aligned to its component size";
        // The last element needs only its own size, not a whole stride: three elements of 12 bytes
        // at stride 16 need 2 * 16 + 12 = 44 bytes.
        if (offset + acc.stride * (count - 1) + element > v.length)
            return "accessor passes the end of its buffer view";
        acc.offset = v.offset + offset;
        acc.count = count;
        if (acc.isFloat) {
            for (long long i = 0; i < count; ++i)
                for (int c = 0; c < acc.components; ++c) {
                    const float f =
                        floatAt(bin, static_cast<std::size_t>(acc.offset + i * acc.stride + c * 4));
                    if (!std::isfinite(f)) return "NaN or infinity in the binary chunk";
                }
        }
        accessors.push_back(acc);
        const Json* low = a.field("min");
        const Json* high = a.field("max");
        if (low && high && acc.isFloat) {
            // The bounds are indexed by component below, so their lengths must be right first.
            if (low->items.size() != static_cast<std::size_t>(acc.components) ||
                high->items.size() != low->items.size())
                return "min or max of the wrong length";
            for (long long i = 0; i < count; ++i)
                for (int c = 0; c < acc.components; ++c) {
                    const double f =
                        floatAt(bin, static_cast<std::size_t>(acc.offset + i * acc.stride + c * 4));
                    // The bounds are floats written in their shortest form:
                    // read back as floats, they are the floats exactly.
                    const auto bound = [&](const Json* b) {
                        // Without the cast a vertex of 0.1 would fail a max written as 0.1, since
                        // the nearest float lies slightly above the nearest double. With it the
                        // comparison needs no tolerance.
                        return static_cast<float>(b->items[static_cast<std::size_t>(c)].number);
                    };
                    if (f < bound(low) || f > bound(high))
                        return "a position outside its accessor's min and max";
                }
        }
    }
    // Takes the result of whole as it is: the negative values for a missing or malformed field
    // give null, like a number past the end.
    const auto accessorAt = [&](long long i) -> const Accessor* {
        return i >= 0 && i < static_cast<long long>(accessors.size())
                   ? &accessors[static_cast<std::size_t>(i)]
                   : nullptr;
    };
    for (const Json& mesh : listOf(root, "meshes")) {
        for (const Json& p : listOf(mesh, "primitives")) {
            const Json* attributes = p.field("attributes");
            if (!attributes) return "primitive without attributes";
            const Accessor* position = accessorAt(whole(*attributes, "POSITION"));
            if (!position || !position->isFloat || position->components != 3)
                return "primitive without a VEC3 float POSITION";
            if (attributes->field("NORMAL")) {
                const Accessor* normal = accessorAt(whole(*attributes, "NORMAL"));
                if (!normal || normal->count != position->count)
                    return "NORMAL count differs from POSITION";
                for (long long i = 0; i < normal->count; ++i) {
                    double sum = 0;
                    for (int c = 0; c < 3; ++c) {
                        const double f =
                            floatAt(bin, static_cast<std::size_t>(normal->offset +
                                                                  i * normal->stride + c * 4));
                        sum += f * f;
                    }
                    // The tolerance leaves room for the rounding of three components to floats.
                    if (std::fabs(std::sqrt(sum) - 1) > 1e-5) return "a normal not of unit length";
                }
            }
            // A primitive without a material is accepted even in a file that has none; the upper
            // bound applies only to a material that is named.
            const long long material = whole(p, "material", 0);
            if (material < 0 ||
                (p.field("material") &&
                 material >= static_cast<long long>(listOf(root, "materials").size())))
                return "primitive of a material that does not exist";
            // A primitive that gives no mode is of triangles, mode 4.
            const long long mode = whole(p, "mode", 4);
            if (!p.field("indices")) {
                // Points list their positions; every other kind is indexed.
                if (mode != 0) return "a primitive other than POINTS without indices";
                continue;
            }
            const Accessor* indices = accessorAt(whole(p, "indices"));
            if (!indices || indices->isFloat || indices->components != 1)
                return "primitive without integer indices";
            if (indices->componentSize == 1) return "8-bit indices, which several readers refuse";
            if ((mode == 4 && indices->count % 3) || (mode == 1 && indices->count % 2))
                return "index count does not fit the primitive's mode";
            for (long long i = 0; i < indices->count; ++i) {
                const auto at = static_cast<std::size_t>(indices->offset + i * indices->stride);
                // Two-byte indices are put together lowest byte first, as word does for four: 34
                // 12 gives 0x1234.
                const std::uint32_t index =
                    indices->componentSize == 4
                        ? word(bin, at)
                        : static_cast<std::uint32_t>(static_cast<unsigned char>(bin[at]) |
                                                     static_cast<unsigned char>(bin[at + 1]) << 8);
                if (indices->componentSize == 2 && index == 0xFFFF)
                    return "the 16-bit primitive-restart value 65535 among the indices";
                if (index >= position->count) return "an index not below the vertex count";
            }
        }
    }
    // Names are strings of valid UTF-8; the nodes' are unique in the file
    // (assimp refuses a file of two nodes of one name).
    for (const char* list : {"meshes", "materials", "nodes"})
        for (const Json& item : listOf(root, list))
            if (const Json* name = item.field("name");
                name && (name->kind != Json::STRING || !validUtf8(name->text)))
                return std::string(list) + ": a name that is not a string of valid UTF-8";
    // insert reports whether the name was new. Nodes without a name are passed over, and the loop
    // above has made sure that the names are strings.
    std::set<std::string> nodeNames;
    for (const Json& n : listOf(root, "nodes"))
        if (const Json* name = n.field("name"); name && !nodeNames.insert(name->text).second)
            return "two nodes named '" + name->text + "'";
    const std::vector<Json>& nodes = listOf(root, "nodes");
    // How many nodes list each node as a child. It must be complete before the scenes are looked
    // at, as a root is a node whose count is still 0.
    std::vector<int> parents(nodes.size(), 0);
    for (const Json& n : nodes) {
        if (const Json* r = n.field("rotation")) {
            double sum = 0;
            for (const Json& c : r->items) sum += c.number * c.number;
            if (r->items.size() != 4 || std::fabs(std::sqrt(sum) - 1) > 1e-6)
                return "rotation not a unit quaternion";
        }
        if (const Json* name = n.field("name"); name && name->kind != Json::STRING)
            return "node name not a string";
        if (n.field("mesh") &&
            whole(n, "mesh") >= static_cast<long long>(listOf(root, "meshes").size()))
            return "node of a mesh that does not exist";
        if (n.field("camera") &&
            whole(n, "camera") >= static_cast<long long>(listOf(root, "cameras").size()))
            return "node of a camera that does not exist";
        for (const Json& c : listOf(n, "children")) {
            // The walk over the scenes below uses these numbers as indices without testing them
            // again.
            if (c.kind != Json::NUMBER || c.number < 0 ||
                c.number >= static_cast<double>(nodes.size()))
                return "child that does not exist";
            // Refuses a child shared by two nodes as well as one listed twice by the same node.
            if (++parents[static_cast<std::size_t>(c.number)] > 1) return "node with two parents";
        }
    }
    // Every node below a scene root is reached once: the nodes form a forest.
    std::vector<char> seen(nodes.size(), 0);
    // A stack of its own instead of recursion, so that a long chain of nodes costs heap and not
    // call stack.
    std::vector<std::size_t> stack;
    for (const Json& scene : listOf(root, "scenes"))
        for (const Json& r : listOf(scene, "nodes")) {
            if (r.number < 0 || r.number >= static_cast<double>(nodes.size()))
                return "scene root that does not exist";
            if (parents[static_cast<std::size_t>(r.number)]) return "scene root that is a child";
            stack.push_back(static_cast<std::size_t>(r.number));
        }
    while (!stack.empty()) {
        const std::size_t n = stack.back();
        stack.pop_back();
        // No child has a second parent and no root has any, so what is caught here is a root
        // listed twice, in one scene or in two.
        if (seen[n]++) return "node reached twice";
        for (const Json& c : listOf(nodes[n], "children"))
            stack.push_back(static_cast<std::size_t>(c.number));
    }
    return {};
}
