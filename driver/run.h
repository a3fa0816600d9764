#pragma once
#include <cstdio>

struct Conversion;
struct Options;

// One run: the command line in argv (argv[0] the program), the scene to
// out, the messages to err. Returns the exit status. The world converts
// with a state of its own (a Conversion), so runs may go on side by side
// on several threads. With --out-dir every world named converts so, each
// into its own file (driver/collection.h).
int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
// The same run in a fresh Conversion of the caller's, which keeps the
// scene, the warnings and the rest after the run (tests look at them).
// A collection (--out-dir) converts each world in a Conversion of its own.
int runQuendarl(Conversion& conversion, int argc, const char* const* argv, std::FILE* out,
                std::FILE* err);

// Tells err that the output could not be written (nothing when the reader
// of a pipe went away) and returns the exit status of that failure, 4.
int reportWriteFailure(std::FILE* err, int errorNumber);

// One world of a run, converted as if it were the run's only one.
struct WorldJob {
    const char* worldName;
    const char* outputName; // the file it is written to; nullptr: out
    std::FILE* out;
    std::FILE* err;     // every message of the world
    int threads;        // the threads it may use
    bool makeFolders;   // the folders of outputName are created when missing
    bool countWarnings; // warnings are counted without -w (and written only with it)
    // The command line's messages and warnings are said, and counted, as
    // the world's own (a run of one world).
    bool reportCommandLine;
};

struct WorldResult {
    int status = 0;
    bool written = false; // the scene was written whole
    bool warned = false;  // anything was warned about, said or not
};

// Converts job's world in conversion, which it binds to the calling thread
// while it runs.
WorldResult convertWorld(Conversion& conversion, const Options& options, const WorldJob& job);

// Says on err what the command line passed over: the own options after the
// world always, with -w the other arguments after it (and the further
// worlds, when they are not converted); each is counted as a warning, as
// are the arguments before the world that were reported. The warnings of a
// conversion (or a WarningState) must be bound to the calling thread.
void reportCommandLine(const Options& options, std::FILE* err);
