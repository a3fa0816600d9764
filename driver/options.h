#pragma once
#include <cstdio>
#include <vector>

struct OutputFormat;

// An argument after the world file: this program's own option (reported
// always, with its value if it takes one), another argument that begins
// with '-' (reported with -w), or a further world (converted with
// --out-dir, otherwise reported with -w).
struct LateArgument {
    enum Kind { OWN_OPTION, OTHER_FLAG, WORLD };
    const char* argument;
    Kind kind;
};

// What the command line asks for. Options come before the world's name; the
// first argument that does not start with '-' (or the one after `--`) is
// the world. With --out-dir every further argument that does not start with
// '-' is a world too; otherwise those after the first are not converted.
struct Options {
    bool background = false;          // -b: write the sky colour as BackgroundColor
    bool help = false;                // -h, --help: print the usage with every option
    bool version = false;             // --version: print the program's version
    const char* outputName = nullptr; // -o FILE, --output FILE: the scene goes to FILE; `-` none
    bool warnings = false;            // -w: report on standard error what the reading passes over
    bool strict = false;              // --strict: -w, and exit status 3 after any warning
    const char* formatName = nullptr; // --format NAME, the last one given
    const OutputFormat* format = nullptr; // the format formatName names, if any
    bool unknownFormat = false;           // formatName names no format: the run ends, status 1
    int threads = 0;                      // -j N: the threads of the run; 0: defaultThreads()
    bool allLevels = false;               // --lod all: glTF keeps every level of detail
    const char* outDir = nullptr;         // --out-dir DIR: every world converts into DIR
    std::vector<const char*> searchRoots; // -I DIR, in the order given
    const char* worldName = nullptr;      // the first world
    std::vector<const char*> worlds;      // every world named, the first one first
    std::vector<LateArgument> late;       // the arguments after the first world, in order
    int passedOver = 0; // arguments before the world that were reported and passed over
};

// Threads the converter uses without -j: the cores the process may run on
// (driver/cores.h), at most 8.
[[nodiscard]] int defaultThreads();
// The most threads -j takes; larger values count as this.
inline constexpr int MAX_THREADS = 64;

// Reads argv[1..argc) into options. Unknown flags are reported on err and
// passed over, as are flags that lack their value; a format name that is
// not known is reported and sets unknownFormat. Nothing is said here of the
// arguments after the world (Options::late): the run reports them.
Options parseOptions(int argc, const char* const* argv, std::FILE* err);

// The format of --format when it names one, else the one whose suffix ends
// the -o name (in any letter case), else the default (driver/formats.h).
[[nodiscard]] const OutputFormat& outputFormat(const Options& options);
