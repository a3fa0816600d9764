#pragma once
// Text-mode input as the formats define it: a carriage return never reaches
// the reader, and the character Ctrl-Z (26) ends the file. The C library of
// this platform does neither, so TextInput does both, over its own buffer.
#include <cstddef>
#include <cstdio>

struct TextInput {
    std::FILE* file = nullptr;
    bool ended = false; // end of file, a read error or a Ctrl-Z was met
    std::size_t position = 0;
    std::size_t filled = 0;
    std::size_t readSoFar = 0; // bytes read from the file into the buffer
    // What bytesLeft learnt of the file the first time it was asked: the
    // bytes left after readAtProbe bytes were read (a regular file only).
    bool probed = false;
    bool regular = false;
    std::size_t fileLeftAtProbe = 0;
    std::size_t readAtProbe = 0;
    unsigned char buffer[65536];

    explicit TextInput(std::FILE* f) : file(f) {}
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
};

inline constexpr int TEXT_END = -1;
inline constexpr char CTRL_Z = 26;

// At most how many bytes are left to read: what the buffer holds and the
// rest of a regular file; only the buffer for a pipe or a device.
[[nodiscard]] std::size_t bytesLeft(TextInput& in);

// The next character, carriage returns dropped; TEXT_END at the end.
[[nodiscard]] int readTextChar(TextInput& in);

// As fgets(line, capacity, ...) in text mode: reads at most capacity - 1
// characters, up to and including a line feed, and ends the text with a NUL.
// Returns the number of characters stored, or -1 at the end of the file
// when nothing was read.
int readTextLine(TextInput& in, char* line, std::size_t capacity);
