#pragma once
// The file of -o: the scene is written to a temporary file beside it and
// renamed over it only when the whole scene was written, so a run that
// fails or is interrupted leaves no half-written file and an existing file
// as it was. Several files may be written at once, on several threads.
#include <cstdio>
#include <string>
#include <string_view>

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

// Puts two closed temporary files in place, `first` (a companion file that
// `second` refers to) before `second`, so that no reader finds the new
// second beside the old first. When second cannot be put in place, first
// is undone: the file it replaced comes back, or the new one is removed
// where there was none, so the old pair stays as it was. Returns 0 or the
// errno of what failed; both temporary files are gone either way.
[[nodiscard]] int commitOutputPair(OutputFile* first, OutputFile* second);

// The name of the file beside `name` with `suffix` in place of name's
// suffix (from its last '.' after the last '/'), or appended where it has
// none: "out/scene.gltf" and ".bin" give "out/scene.bin".
[[nodiscard]] std::string companionName(std::string_view name, std::string_view suffix);

// True when name is a regular file or names nothing yet: a format of two
// files refuses a device, a pipe or a folder.
[[nodiscard]] bool isRegularOrAbsent(const char* name);
