// Turns an OFF mesh into a PLG file and a world file that converts it:
//
//     quendarl_off2plg [-s levels] [-n name] mesh.off DIR
//
// writes DIR/name.plg (name defaults to "mesh") and DIR/world.wld. With -s,
// every triangle is cut into four at the midpoints of its edges, levels
// times over (each level multiplies the triangles by 4; polygons of more
// than three points are first cut into a fan of triangles).
//
// The converted scene is the source mesh itself, not its mirror image and
// not turned inside out (its faces turn counter-clockwise seen from outside,
// as OFF faces do):
// - Coordinates. The input is left-handed and the writer negates z, so a
//   source vertex (x, y, z) is stored as (x, y, -z). The world file sets
//   worldscale 1000, which makes the output scale 1: the output vertices
//   are the source vertices.
// - Index order. A PLG face lists its points counter-clockwise seen from
//   outside in the input's left-handed axes, which is clockwise once z is
//   negated: the VRML output says vertexOrdering CLOCKWISE, and the glTF
//   output reverses them. A source face a b c (counter-clockwise from
//   outside in its right-handed axes) is therefore written to the PLG as
//   a b c; the reader stores it as c b a, the VRML output writes c b a and
//   the glTF output a b c.
// - Face order. The reader files each polygon at the head of its list, so
//   the output lists the polygons in the reverse of the PLG order; the faces
//   are written to the PLG last first and come out in the source's order.
// The output's vertex list and face list are thus those of the source; all
// faces get one colour.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textFile.h"

namespace {

struct Mesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::uint32_t> faceStarts{0}; // face f: indices[faceStarts[f] .. faceStarts[f + 1])
    std::vector<int> indices;

    [[nodiscard]] std::size_t faceCount() const { return faceStarts.size() - 1; }
    void addFace(std::initializer_list<int> face) {
        indices.insert(indices.end(), face);
        faceStarts.push_back(static_cast<std::uint32_t>(indices.size()));
    }
};

[[noreturn]] void fail(const char* what, const char* path) {
    std::fprintf(stderr, "quendarl_off2plg: %s: %s\n", path, what);
    std::exit(1);
}

std::string readWholeFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) fail("cannot open", path);
    std::string text;
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
    return text;
}

// The OFF lines that hold something once a "#" comment is cut off.
struct Lines {
    const std::string& text;
    std::size_t at = 0;

    bool next(std::string& line) {
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            line.assign(text, at, end - at);
            at = end + 1;
            if (const std::size_t hash = line.find('#'); hash != std::string::npos)
                line.resize(hash);
            if (line.find_first_not_of(" \t\r") != std::string::npos) return true;
        }
        return false;
    }
};

Mesh readOff(const char* path) {
    const std::string text = readWholeFile(path);
    Lines lines{text};
    std::string line;
    if (!lines.next(line)) fail("empty file", path);
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (std::strncmp(p, "OFF", 3) != 0) fail("not an OFF file", path);
    p += 3;
    char* end = nullptr;
    long vertexCount = std::strtol(p, &end, 10);
    if (end == p) { // the counts are on a line of their own
        if (!lines.next(line)) fail("no counts", path);
        vertexCount = std::strtol(line.c_str(), &end, 10);
    }
    const long faceCount = std::strtol(end, &end, 10);
    if (vertexCount < 1 || faceCount < 0) fail("bad counts", path);

    Mesh mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(vertexCount));
    for (long v = 0; v < vertexCount; ++v) {
        if (!lines.next(line)) fail("too few vertices", path);
        std::array<double, 3> xyz{};
        const char* q = line.c_str();
        for (double& c : xyz) c = std::strtod(q, &end), q = end;
        mesh.vertices.push_back(xyz);
    }
    for (long f = 0; f < faceCount; ++f) {
        if (!lines.next(line)) fail("too few faces", path);
        const char* q = line.c_str();
        const long n = std::strtol(q, &end, 10);
        q = end;
        if (n < 1) fail("a face without points", path);
        for (long i = 0; i < n; ++i) {
            const long index = std::strtol(q, &end, 10);
            if (end == q || index < 0 || index >= vertexCount) fail("a bad vertex index", path);
            q = end;
            mesh.indices.push_back(static_cast<int>(index));
        }
        mesh.faceStarts.push_back(static_cast<std::uint32_t>(mesh.indices.size()));
    }
    return mesh;
}

// Every triangle into four, sharing the midpoint of each edge between the
// two triangles on it, so that the result is as closed as the source.
Mesh subdivide(const Mesh& mesh) {
    Mesh result;
    result.vertices = mesh.vertices;
    std::unordered_map<std::uint64_t, int> midpoints;
    midpoints.reserve(mesh.indices.size() * 2);
    auto midpoint = [&](int a, int b) {
        const std::uint64_t key = a < b ? std::uint64_t(unsigned(a)) << 32 | unsigned(b)
                                        : std::uint64_t(unsigned(b)) << 32 | unsigned(a);
        const auto [slot, isNew] =
            midpoints.try_emplace(key, static_cast<int>(result.vertices.size()));
        if (isNew) {
            const auto& p = result.vertices[static_cast<std::size_t>(a)];
            const auto& q = result.vertices[static_cast<std::size_t>(b)];
            result.vertices.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
        }
        return slot->second;
    };
    for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
        const int* face = mesh.indices.data() + mesh.faceStarts[f];
        const std::uint32_t n = mesh.faceStarts[f + 1] - mesh.faceStarts[f];
        if (n < 3) { // points and lines stay as they are
            result.indices.insert(result.indices.end(), face, face + n);
            result.faceStarts.push_back(static_cast<std::uint32_t>(result.indices.size()));
            continue;
        }
        for (std::uint32_t k = 1; k + 1 < n; ++k) { // a fan: one triangle for a triangle
            const int a = face[0], b = face[k], c = face[k + 1];
            const int ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
            // The same turning sense as a b c in all four.
            result.addFace({a, ab, ca});
            result.addFace({ab, b, bc});
            result.addFace({ca, bc, c});
            result.addFace({ab, bc, ca});
        }
    }
    return result;
}

void writePlg(const Mesh& mesh, const std::string& path, const std::string& name) {
    TextFile out(path);
    out << name << " " << static_cast<long>(mesh.vertices.size()) << " "
        << static_cast<long>(mesh.faceCount()) << "\n";
    for (const auto& v : mesh.vertices)
        out << v[0] << " " << v[1] << " " << -v[2] + 0.0 << "\n"; // + 0.0: no "-0"
    for (std::size_t f = mesh.faceCount(); f-- > 0;) {
        const std::uint32_t first = mesh.faceStarts[f], last = mesh.faceStarts[f + 1];
        out << "0x1A80 " << static_cast<long>(last - first);
        for (std::uint32_t i = first; i < last; ++i)
            out << " " << static_cast<long>(mesh.indices[i]);
        out << "\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    int levels = 0;
    std::string name = "mesh";
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (std::strcmp(argv[i], "-s") == 0)
            levels = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "-n") == 0)
            name = argv[i + 1];
        else
            break;
    }
    if (argc - i != 2 || levels < 0 || name.empty() ||
        name.find_first_of(". \t/\\") != std::string::npos) {
        std::fputs("usage: quendarl_off2plg [-s levels] [-n name] mesh.off DIR\n", stderr);
        return 2;
    }
    Mesh mesh = readOff(argv[i]);
    for (int l = 0; l < levels; ++l) mesh = subdivide(mesh);
    const std::string dir = argv[i + 1];
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) fail(std::strerror(errno), dir.c_str());
    writePlg(mesh, dir + "/" + name + ".plg", name);
    TextFile world(dir + "/world.wld");
    world << "worldscale 1000\nobject " << name << "\n";
    std::printf("%zu vertices, %zu faces\n", mesh.vertices.size(), mesh.faceCount());
    return 0;
}
