// The structural GLB check of the fuzz target as a command, for the shell
// tests.
//   glb_check FILE.glb
//   glb_check FILE.gltf FILE.bin   (the pair, framed as the GLB it equals)
// Prints what is wrong and exits 1, or exits 0 when the file passes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "glbCheck.h"

namespace {

bool readFile(const char* name, std::string& text) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void putWord(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The GLB of a glTF JSON file and its binary: the JSON padded with
// spaces, the binary with zeros, each to a multiple of four bytes.
std::string framed(std::string json, std::string binary) {
    while (json.size() % 4) json += ' ';
    while (binary.size() % 4) binary += '\0';
    std::string glb;
    const std::size_t total = 12 + 8 + json.size() + (binary.empty() ? 0 : 8 + binary.size());
    putWord(glb, 0x46546C67);
    putWord(glb, 2);
    putWord(glb, static_cast<std::uint32_t>(total));
    putWord(glb, static_cast<std::uint32_t>(json.size()));
    putWord(glb, 0x4E4F534A);
    glb += json;
    if (!binary.empty()) {
        putWord(glb, static_cast<std::uint32_t>(binary.size()));
        putWord(glb, 0x004E4942);
        glb += binary;
    }
    return glb;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: glb_check FILE.glb | glb_check FILE.gltf FILE.bin\n", stderr);
        return 2;
    }
    std::string file, binary;
    if (!readFile(argv[1], file) || (argc == 3 && !readFile(argv[2], binary))) {
        std::fprintf(stderr, "glb_check: cannot read %s\n", argv[argc - 1]);
        return 2;
    }
    const std::string problem = checkGlb(argc == 3 ? framed(file, binary) : file);
    if (problem.empty()) return 0;
    std::printf("%s\n", problem.c_str());
    return 1;
}
