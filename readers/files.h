#pragma once
#include <cstdio>

// Opens a file for reading, in binary or text use (this platform makes no
// difference; text rules are applied by TextInput). A directory is not a
// file that can be read: nullptr, as for a name that cannot be opened.
[[nodiscard]] std::FILE* openInputFile(const char* path);
