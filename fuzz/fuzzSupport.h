#pragma once
// Shared by the fuzz targets: one fuzz input that carries a whole set of
// files, a folder to lay them out in, and a guard that keeps the converter
// to that folder while it runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

// A fuzz input is the main file (a world or FIG file), optionally followed
// by further files, each introduced by a line of its own:
//
//     --- models/cube.plg
//
// The marker stands at the start of the input or right after a line feed;
// the rest of its line is the file's name, and the file holds every byte
// after that line up to the line feed before the next marker (or the end).
// Names are relative, with '/' between folders, and hold no "." or ".."
// part; a section whose name is not such a name is dropped.
struct PackedFile {
    std::string_view name; // empty for the main file
    std::string_view bytes;
};
inline constexpr std::size_t MAX_PACKED_FILES = 32;
inline constexpr std::size_t MAX_PACKED_NAME = 96;

[[nodiscard]] std::vector<PackedFile> unpackInput(std::string_view input);

// The process's own folder; made on first use, removed at exit.
[[nodiscard]] const char* sandboxRoot();
// Removes the files of the previous input and writes these (the main file
// only when mainName is not empty, under that name).
void layOutFiles(const std::vector<PackedFile>& files, const char* mainName);

// While one of these lives, every fopen and open for reading and every
// opendir of the code under test opens the name relative to sandboxRoot()
// ("." is the root itself), and names that would leave it (absolute ones,
// ".." parts) cannot be opened: a fuzz input cannot reach the machine's own
// files. The root holds, besides the files of the input, FIFOs that nobody
// writes (fifo, fifo.plg, fifo.fig) and links to /dev/zero (zero, zero.plg,
// zero.fig), which the converter must refuse to read.
struct SandboxScope {
    SandboxScope();
    ~SandboxScope();
    SandboxScope(const SandboxScope&) = delete;
    SandboxScope& operator=(const SandboxScope&) = delete;
};

// A stream over the bytes (an empty one for no bytes); close with fclose.
[[nodiscard]] std::FILE* memoryStream(const void* data, std::size_t size);
// An output stream that discards everything, opened once.
[[nodiscard]] std::FILE* discardStream();

// Stops the process the way a sanitizer finding does, so that libFuzzer
// saves the input. For checks of the output's form.
[[noreturn]] void fuzzCheckFailed(const char* what);
// Equal numbers of '{' and '}', never more '}' than '{' so far.
[[nodiscard]] bool bracesBalance(std::string_view text);
// Brings the forest up to date, writes it, and fails the run when a node
// that was opened is not closed.
void writeForestAndCheckBraces();
