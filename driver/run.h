#pragma once
#include <cstdio>

// One conversion: the command line in argv (argv[0] the program), the VRML
// text to out, the messages to err. Returns the exit status.
int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// Every process-wide record and setting back to its start value, so that
// tests can run one conversion after another in one process.
void resetProcessState();
