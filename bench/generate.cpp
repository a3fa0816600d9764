// Writes a synthetic input of the benchmark into a folder: a world file
// named world.wld and the PLG and FIG files it names.
//
//     quendarl_generate KIND N DIR
//
// KIND        what N counts, and what the world holds
// triangles   one PLG object of N triangles (a grid mesh)
// objects     one PLG file of N objects, each a tetrahedron
// statements  N object statements placing the same cube
// segments    N segments, each attached to the one before (depth N), then
//             N position and N rotate statements naming them
// siblings    one FIG file of N sibling blocks
// nested      one FIG file of N blocks, each inside the one before
// multi       one ##MULTI PLG file of 10 representations of N faces each
// dosnames    N object statements, each naming in upper case and with `\`
//             another of N one-triangle PLG files, stored in lower case in
//             one folder: every name is found by a lookup without regard
//             to case
// missing     N object statements, each naming another file that does not
//             exist (the benchmark runs it with -w: N warnings)
// hundreds    one PLG object of one vertex and N polygon lines "1 100":
//             each 6 bytes long and 100 indices (all 0) in memory
// loopchain   a segment attached below itself, then a chain of N segments,
//             each named as the parent of the next
// sharednames a chain of depth N, N segments of one name below its end, N
//             unnamed roots (lights) made later, then N/10 position
//             statements naming the shared name
// sharedmoves the same, but each position statement follows an attach
//             statement that moves a segment with a child
// sharedattach a chain of depth N, N segments of one name below its end,
//             then N times an attach statement that moves a segment with
//             two children of another shared name, each followed by a
//             position statement naming the first name
// renames     one FIG block named N times, each time the same name
// deepattach  a chain of depth N, then N/5 attach statements hanging a
//             segment that has a child below the chain's end
// cameras     N cameras, none named 1, then N/20 include statements, each
//             reading another empty world file
// variants    N files whose names are spellings of one name in different
//             letter cases, then N/16 object statements naming spellings
//             that are not among them
//
// The output is a function of KIND and N alone.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "textFile.h"

namespace {

// Colour fields of the polygon lines: numeric codes and word forms mixed,
// with two spellings of the same colour (0x1A05 and shaded_10_5) so that
// the reader's colour lookup finds existing Surfaces as well as new ones.
constexpr std::string_view COLOURS[] = {"0x1A05", "shaded_3_7", "0x1A05",     "shaded_10_5",
                                        "0x2C18", "0x1A05",     "glass_4_2",  "4356",
                                        "0x1A05", "metal_7_30", "shaded_3_7", "0x8002"};

std::string_view colourOf(long polygon) { return COLOURS[polygon % std::size(COLOURS)]; }

// One representation: a grid of quads, each cut into two triangles, with
// exactly `triangles` polygon lines and about triangles/2 vertices. The
// header names it `name`.
void writeGrid(TextFile& out, std::string_view name, long triangles, double lift) {
    long columns = 1000;
    if (triangles < 2 * columns) columns = triangles / 2 + 1;
    const long rows = (triangles + 2 * columns - 1) / (2 * columns);
    const long across = columns + 1;
    out << name << ' ' << across * (rows + 1) << ' ' << triangles << '\n';
    for (long j = 0; j <= rows; ++j) {
        for (long i = 0; i < across; ++i) {
            // Negative numbers, zeros and fractions all occur; z is 0 on the
            // first row, which the writer must not print as -0.000000.
            const double x =
                static_cast<double>(i) * 25.0 - 12500.0 + static_cast<double>(j % 3) * 0.5;
            const double y = static_cast<double>((i * 7 + j * 13) % 64) * 1.25 - 40.0 + lift;
            const double z =
                static_cast<double>(j) * 25.0 - (j > 0 ? static_cast<double>(i % 5) * 0.125 : 0.0);
            out << x << ' ' << y << ' ' << z << '\n';
        }
    }
    long written = 0;
    for (long j = 0; j < rows && written < triangles; ++j) {
        for (long i = 0; i < columns && written < triangles; ++i) {
            const long a = j * across + i, b = a + 1, c = a + across, d = c + 1;
            out << colourOf(written) << " 3 " << a << ' ' << b << ' ' << d << '\n';
            if (++written == triangles) break;
            out << colourOf(written) << " 3 " << a << ' ' << d << ' ' << c << '\n';
            ++written;
        }
    }
}

void writeTetrahedron(TextFile& out, long k) {
    const double x = static_cast<double>(k % 100) * 300.0;
    const double y = static_cast<double>((k / 100) % 100) * 300.0;
    const double z = static_cast<double>(k / 10000) * 300.0;
    out << "tet" << k << " 4 4\n";
    out << x << ' ' << y << ' ' << z << '\n';
    out << x + 100.0 << ' ' << y << ' ' << z << '\n';
    out << x << ' ' << y + 100.0 << ' ' << z << '\n';
    out << x << ' ' << y << ' ' << z + 100.0 << '\n';
    out << colourOf(k) << " 3 0 2 1\n";
    out << colourOf(k + 1) << " 3 0 1 3\n";
    out << colourOf(k + 2) << " 3 0 3 2\n";
    out << colourOf(k + 3) << " 3 1 2 3\n";
}

void writeCube(TextFile& out) {
    out << "cube 8 6\n"
           "-50 -50 -50\n50 -50 -50\n50 50 -50\n-50 50 -50\n"
           "-50 -50 50\n50 -50 50\n50 50 50\n-50 50 50\n"
           "0x1A05 4 0 3 2 1\n0x1A05 4 4 5 6 7\n0x1307 4 0 1 5 4\n"
           "0x1307 4 2 3 7 6\nshaded_12_9 4 1 2 6 5\nshaded_12_9 4 0 4 7 3\n";
}

void generate(std::string_view kind, long n, const std::string& dir) {
    TextFile world(dir + "/world.wld");
    if (kind == "triangles") {
        TextFile plg(dir + "/grid.plg");
        writeGrid(plg, "grid", n, 0.0);
        world << "object grid\n";
    } else if (kind == "objects") {
        TextFile plg(dir + "/many.plg");
        for (long k = 0; k < n; ++k) writeTetrahedron(plg, k);
        world << "object many\n";
    } else if (kind == "statements") {
        TextFile plg(dir + "/cube.plg");
        writeCube(plg);
        for (long k = 0; k < n; ++k)
            world << "object cube 1 1 1 0 " << (k % 8) * 45 << " 0 " << (k % 316) * 200 << " 0 "
                  << (k / 316) * 200 << '\n';
    } else if (kind == "segments") {
        world << "segment s0 0 0 0 0 0 0\n";
        for (long k = 1; k < n; ++k)
            world << "segment s" << k << "=s" << k - 1 << " 0 0 0 10 0 0\n";
        for (long k = 0; k < n; ++k) world << "position s" << k << ' ' << k % 7 << " 5 -2.5\n";
        for (long k = 0; k < n; ++k) world << "rotate s" << k << " 0 " << k % 90 << " 1.5\n";
    } else if (kind == "siblings") {
        TextFile fig(dir + "/siblings.fig");
        for (long k = 0; k < n; ++k) fig << "{ pos = " << k << ",0,0; name = b" << k << "; }\n";
        world << "figure f=siblings\n";
    } else if (kind == "nested") {
        TextFile fig(dir + "/nested.fig");
        for (long k = 0; k < n; ++k) fig << "{ pos = 1,0,0; name = b" << k << ";\n";
        for (long k = 0; k < n; ++k) fig << (k % 100 == 99 ? "}\n" : "}");
        fig << '\n';
        world << "figure f=nested\n";
    } else if (kind == "multi") {
        TextFile plg(dir + "/multi.plg");
        plg << "##MULTI\n";
        for (int r = 1; r <= 10; ++r) {
            const std::string name = "lod_" + std::to_string(r * 100);
            writeGrid(plg, name, n, static_cast<double>(r));
        }
        world << "object multi\n";
    } else if (kind == "dosnames") {
        if (mkdir((dir + "/models").c_str(), 0755) != 0 && errno != EEXIST) std::exit(2);
        if (mkdir((dir + "/models/parts").c_str(), 0755) != 0 && errno != EEXIST) std::exit(2);
        world << "loadpath MODELS\\\n";
        for (long k = 0; k < n; ++k) {
            TextFile plg(dir + "/models/parts/p" + std::to_string(k) + ".plg");
            plg << "p 3 1\n0 0 0\n100 0 0\n0 100 0\n" << colourOf(k) << " 3 0 1 2\n";
            world << "object PARTS\\P" << k << " 1 1 1 0 0 0 " << (k % 316) * 200 << " 0 "
                  << (k / 316) * 200 << '\n';
        }
    } else if (kind == "missing") {
        for (long k = 0; k < n; ++k)
            world << "object m" << k << " 1 1 1 0 0 0 " << (k % 316) * 200 << " 0 "
                  << (k / 316) * 200 << '\n';
    } else if (kind == "hundreds") {
        TextFile plg(dir + "/hundreds.plg");
        plg << "hundreds 1 " << n << "\n0 0 0\n";
        for (long k = 0; k < n; ++k) plg << "1 100\n";
        world << "object hundreds\n";
    } else if (kind == "loopchain") {
        world << "segment z\nattach z z\nsegment s0\n";
        for (long k = 1; k < n; ++k) world << "segment s" << k << "=s" << k - 1 << '\n';
        world << "position s" << n - 1 << " 1 2 3\n";
    } else if (kind == "sharednames") {
        world << "segment c0\n";
        for (long k = 1; k < n; ++k) world << "segment c" << k << "=c" << k - 1 << '\n';
        for (long k = 0; k < n; ++k) world << "segment x=c" << n - 1 << '\n';
        for (long k = 0; k < n; ++k) world << "light 0 0 1\n";
        for (long k = 0; k < n / 10; ++k) world << "position x " << k % 100 << " 0 0\n";
    } else if (kind == "sharedmoves") {
        world << "segment c0\n";
        for (long k = 1; k < n; ++k) world << "segment c" << k << "=c" << k - 1 << '\n';
        for (long k = 0; k < n; ++k) world << "segment x=c" << n - 1 << '\n';
        for (long k = 0; k < n; ++k) world << "light 0 0 1\n";
        world << "segment q\nsegment r=q\n";
        for (long k = 0; k < n / 10; ++k)
            world << "attach q c" << k % 2 << "\nposition x " << k % 100 << " 0 0\n";
    } else if (kind == "sharedattach") {
        world << "segment c0\n";
        for (long k = 1; k < n; ++k) world << "segment c" << k << "=c" << k - 1 << '\n';
        for (long k = 0; k < n; ++k) world << "segment y=c" << n - 1 << '\n';
        world << "segment q\nsegment a=q\nsegment a=q\n";
        for (long k = 0; k < n; ++k)
            world << "attach q c" << k % 2 << "\nposition y " << k % 100 << " 0 0\n";
    } else if (kind == "renames") {
        TextFile fig(dir + "/renamed.fig");
        fig << "{ pos = 1,0,0;\n";
        for (long k = 0; k < n; ++k) fig << "name = x;\n";
        fig << "}\n";
        world << "figure f=renamed\nposition f.x 0 5 0\n";
    } else if (kind == "deepattach") {
        world << "segment c0\n";
        for (long k = 1; k < n; ++k) world << "segment c" << k << "=c" << k - 1 << '\n';
        world << "segment x\nsegment y=x\n";
        for (long k = 0; k < n / 5; ++k) world << "attach x c" << n - 1 << '\n';
    } else if (kind == "cameras") {
        for (long k = 0; k < n; ++k) world << "camera c" << k << ' ' << k % 100 << " 0 0\n";
        if (mkdir((dir + "/inc").c_str(), 0755) != 0 && errno != EEXIST) std::exit(2);
        for (long k = 0; k < n / 20; ++k) {
            const std::string name = "inc/i" + std::to_string(k) + ".wld";
            TextFile include(dir + "/" + name);
            world << "include " << name << '\n';
        }
    } else if (kind == "variants") {
        // The k-th spelling of a 17-letter name: bit i of k puts letter i in
        // upper case.
        const auto spelling = [](long k) {
            std::string name = "abcdefghijklmnopq";
            for (std::size_t i = 0; i < name.size(); ++i)
                if ((k >> i) & 1) name[i] = static_cast<char>(name[i] - 'a' + 'A');
            return name;
        };
        for (long k = 0; k < n; ++k) {
            TextFile plg(dir + "/" + spelling(k) + ".plg");
            plg << "p 3 1\n0 0 0\n100 0 0\n0 100 0\n" << colourOf(k) << " 3 0 1 2\n";
        }
        for (long k = 0; k < n / 16; ++k)
            world << "object " << spelling(n + k) << " 1 1 1 0 0 0 " << k % 316 * 200 << " 0 0\n";
    } else {
        std::fprintf(stderr, "unknown kind '%.*s'\n", static_cast<int>(kind.size()), kind.data());
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs(
            "usage: quendarl_generate KIND N DIR\n"
            "KIND: triangles objects statements segments siblings nested multi dosnames\n"
            "      loopchain sharednames sharedmoves sharedattach renames deepattach cameras\n"
            "      variants hundreds missing\n",
            stderr);
        return 2;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n < 1) {
        std::fputs("N must be at least 1\n", stderr);
        return 2;
    }
    if (mkdir(argv[3], 0755) != 0 && errno != EEXIST) {
        std::perror(argv[3]);
        return 1;
    }
    generate(argv[1], n, argv[3]);
    return 0;
}
