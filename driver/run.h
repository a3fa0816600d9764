#pragma once
#include <cstdio>

// One conversion: the command line in argv (argv[0] the program), the VRML
// text to out, the messages to err. Returns the exit status.
int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Every process-wide record and setting back to its start value, so that
// tests can run one conversion after another in one process.
void resetProcessState();

// Tells err that the output could not be written (nothing when the reader
// of a pipe went away) and returns the exit status of that failure, 4.
int reportWriteFailure(std::FILE* err, int errorNumber);
