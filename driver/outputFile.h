#pragma once
// The file of -o: the scene is written to a temporary file beside it and
// renamed over it only when the whole scene was written, so a run that
// fails or is interrupted leaves no half-written file and an existing file
// as it was. Several files may be written at once, on several threads.
#include <cstdio>
#include <string>

struct OutputFile {
    std::FILE* stream = nullptr; // where the scene is written; nullptr once closed
    std::string name;            // the file as the command line named it
    std::string tempName;        // the temporary file; empty when the file is written directly
    int cleanupSlot = -1;        // where a signal's handler finds tempName; -1: nowhere
};

// Opens the stream for the file name: a new temporary file in the file's
// folder (created exclusively, with the mode a new file gets, or the mode
// of the file it will replace). A name that exists and is neither a regular
// file nor a folder (a device, a pipe) is written directly, and so is a
// name under /dev or /proc or a link that leads there (created if
// missing). Returns 0, or the errno of what failed: a folder, a file that
// may not be written, a folder where nothing can be created.
[[nodiscard]] int createOutputFile(const char* name, OutputFile* file);

// Flushes and closes the stream. Returns 0, or the errno of the first
// failure (the written text did not all reach the file).
[[nodiscard]] int closeOutputFile(OutputFile* file);

// Puts the closed temporary file in place of the file. Returns 0 or errno.
[[nodiscard]] int commitOutputFile(OutputFile* file);

// Closes the stream if open and removes the temporary file.
void discardOutputFile(OutputFile* file);
