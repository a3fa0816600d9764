#pragma once
#include <cstddef>
#include <cstdio>

// Opens a file for reading, in binary or text use (this platform makes no
// difference; text rules are applied by TextInput). A directory is not a
// file that can be read: nullptr, as for a name that cannot be opened.
[[nodiscard]] std::FILE* openInputFile(const char* path);

// Opens a file that a world or FIG file names. Those files were mostly
// written where file names ignore letter case and `\` separates folders, so
// when the name as built does not open, two further names are tried:
//   1. the name with every `\` read as `/`;
//   2. that name matched part by part, each part against the entries of its
//      folder without regard to ASCII letter case: the entry of exactly that
//      spelling first, else the first in byte order. A part before the last
//      matches folders only, the last part anything but a folder; empty
//      parts (`a//b`) are skipped, and `.` and `..` are taken as they stand.
// A name that begins with `/` or `\` starts at the root, any other one in
// the working folder. Each folder is listed at most once per run (folders
// are told by device and inode), so resolving many names costs one lookup
// per part and name.
[[nodiscard]] std::FILE* openNamedFile(const char* path);

// Forgets the folder listings: a new run sees the file system afresh.
void resetFileLookup();
// How many folders the lookup has listed since the last reset.
[[nodiscard]] std::size_t folderListings();
