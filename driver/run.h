#pragma once
#include <cstdio>

struct Conversion;

// One run: the command line in argv (argv[0] the program), the scene to
// out, the messages to err. Returns the exit status. The world converts
// with a state of its own (a Conversion), so runs may go on side by side
// on several threads.
int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
// The same run in a fresh Conversion of the caller's, which keeps the
// scene, the warnings and the rest after the run (tests look at them).
int runQuendarl(Conversion& conversion, int argc, const char* const* argv, std::FILE* out,
                std::FILE* err);

// Tells err that the output could not be written (nothing when the reader
// of a pipe went away) and returns the exit status of that failure, 4.
int reportWriteFailure(std::FILE* err, int errorNumber);
