#pragma once
#include <cstdio>

struct OutputFormat;

// What the command line asks for. Options come before the world's name; the
// first argument that does not start with '-' is the world, and anything
// after it is not read.
struct Options {
    bool background = false;          // -b: write the sky colour as BackgroundColor
    bool help = false;                // -h, --help: print the usage with every option
    bool version = false;             // --version: print the program's version
    const char* outputName = nullptr; // -o FILE: the scene goes to FILE
    bool warnings = false;            // -w: report on standard error what the reading passes over
    bool strict = false;              // --strict: -w, and exit status 3 after any warning
    const char* formatName = nullptr; // --format NAME, the last one given
    const OutputFormat* format = nullptr; // the format formatName names, if any
    int threads = 0;                      // -j N: threads for long lists; 0: defaultThreads()
    const char* worldName = nullptr;
};

// Threads the converter uses without -j: the cores the process may run on
// (driver/cores.h), at most 8.
[[nodiscard]] int defaultThreads();
// The most threads -j takes; larger values count as this.
inline constexpr int MAX_THREADS = 64;

// Reads argv[1..argc) into options. Unknown flags are reported on err and
// passed over, as are flags that lack their value and format names that are
// not known.
Options parseOptions(int argc, const char* const* argv, std::FILE* err);

// The format of --format when it names one, else the one whose suffix ends
// the -o name (in any letter case), else the default (driver/formats.h).
[[nodiscard]] const OutputFormat& outputFormat(const Options& options);
