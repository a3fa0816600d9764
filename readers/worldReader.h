#pragma once
// The world file: one statement to a line, a keyword and its arguments.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "readers/files.h"
#include "readers/readSettings.h"

struct Camera;

inline constexpr std::size_t MAX_TOKENS = 20;
inline constexpr std::size_t WORLD_LINE_SIZE = 256; // 255 characters and the NUL
// Include statements nested deeper than this are skipped.
inline constexpr int MAX_INCLUDE_DEPTH = 16;
// An include statement of a file that include statements have already read
// this often in the run is skipped, so no file is read more often than one
// that includes itself once. Without that bound a file that includes itself
// twice would be read 2^17 times, and every record it makes built as often.
inline constexpr int MAX_INCLUDES_OF_A_FILE = MAX_INCLUDE_DEPTH;
inline constexpr std::size_t MAX_TITLE_LINES = 20;
inline constexpr std::size_t MAX_TITLE_LENGTH = 79;

// The world reader's part of a conversion's ReadingState.
struct ReaderState {
    Camera* lastCamera = nullptr;
    float defaultHither = 10.0f;
    float defaultYon = 1000000000.0f;
    std::array<std::string, MAX_TITLE_LINES> titleLines{};
    std::size_t titleLineCount = 0;
    int includeDepth = 0;
    // How often include statements have read each file, by its identity on
    // the file system (device and inode), whatever name reached it.
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> includesOfFile;
    // The newest camera named "1" of the World's list, and the head of that
    // list when it was last searched: a reading searches only the cameras
    // made since, so the many readings of a run search each camera once.
    Camera* cameraOne = nullptr;
    const Camera* camerasSearched = nullptr;
    // The storage failures already warned about (StorageState::failures).
    std::uint64_t storageFailuresSaid = 0;
};

// Reads the stream to its end, a statement per line; then makes the Camera
// named "1", if any, the World's currentCamera. Does not close the stream.
// name is the file's name for warnings; the files that the statements
// read are read with settings; limit bounds how far it is read (an
// included world's, after namedFileReadLimit).
void readWorldFile(std::FILE* stream, std::string_view name = {}, const ReadSettings& settings = {},
                   ReadLimit limit = {});
// Carries out one line (without its line end) that stands at place.
void doStatement(const char* text, WarningPlace place = {}, const ReadSettings& settings = {});
// Cuts line at its first '#', splits the rest at the separators into at most
// MAX_TOKENS tokens (further ones are dropped, and *dropped set when given)
// and returns their number.
int splitLine(char* line, const char* separators, std::array<char*, MAX_TOKENS>& tokens,
              bool* dropped = nullptr);
// An argument split at its first '=': the name before it and the rest, or
// the whole argument and no rest.
struct NameSplit {
    std::string_view name;
    std::string_view rest;
    bool hasRest = false;
};
[[nodiscard]] NameSplit splitAtEquals(std::string_view argument);
