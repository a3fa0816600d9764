#pragma once
// Text-mode input as the formats define it: a carriage return never reaches
// the reader, and the character Ctrl-Z (26) ends the file. The C library of
// this platform does neither, so TextInput does both, over its own buffer.
#include <cstddef>
#include <cstdio>
#include <string_view>

// How much of a file TextInput reads: at most bytes. One byte more is read
// to learn whether the file holds more; if it does, the file ends there for
// the reader, with a warning (kind cut file) at the line being read.
struct ReadLimit {
    std::size_t bytes = static_cast<std::size_t>(-1);
    // bytes is the bound of a file whose size tells nothing of its length
    // (procfs, sysfs, size 0), not its size and a margin.
    bool sizeUnknown = false;
};

struct TextInput {
    std::FILE* file = nullptr;
    // Without a file: the text of a file read whole when it was opened
    // (readers/files.h, openRepeatedFile), read as that file would be.
    std::string_view memory;
    bool ended = false; // end of file, a read error or a Ctrl-Z was met
    std::size_t position = 0;
    std::size_t filled = 0;
    // For warnings: the file's name as the world or FIG file wrote it, the
    // line feeds handed out so far (the line being read is lineFeeds + 1),
    // and whether the last readTextLine stopped at its capacity before a
    // line feed.
    std::string_view name;
    long lineFeeds = 0;
    long line = 0; // the line on which the text of the last readTextLine began
    bool lineCut = false;
    long cutWarnedLine = 0;    // the last line warned about as cut
    std::size_t lineLimit = 0; // the characters the last readTextLine could hold
    std::size_t readSoFar = 0; // bytes read from the file into the buffer
    // What bytesLeft learnt of the file the first time it was asked: the
    // bytes left after readAtProbe bytes were read (a regular file only).
    bool probed = false;
    bool regular = false;
    std::size_t fileLeftAtProbe = 0;
    std::size_t readAtProbe = 0;
    ReadLimit limit;
    bool cutPending = false; // the limit was reached and the file holds more
    unsigned char buffer[65536];

    explicit TextInput(std::FILE* f, std::string_view fileName = {}, ReadLimit readLimit = {})
        : file(f), name(fileName), limit(readLimit) {}
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
};

inline constexpr int TEXT_END = -1;
inline constexpr char CTRL_Z = 26;

// At most how many bytes are left to read: what the buffer holds and the
// rest of a regular file; only the buffer for a pipe or a device.
[[nodiscard]] std::size_t bytesLeft(TextInput& in);

// Where the reading of an input stands, to come back to it.
struct TextMark {
    std::size_t taken = 0; // bytes of the file handed out of the buffer
    long lineFeeds = 0;
    long line = 0;
    bool lineCut = false;
    long cutWarnedLine = 0;
    std::size_t lineLimit = 0;
};
[[nodiscard]] TextMark markText(const TextInput& in);
// Reads in again from mark, which an earlier markText of in gave: the file
// is seeked back there. False, and in as it was, when the file cannot seek.
[[nodiscard]] bool rewindText(TextInput& in, const TextMark& mark);

// The next character, carriage returns dropped; TEXT_END at the end.
[[nodiscard]] int readTextChar(TextInput& in);

// As fgets(line, capacity, ...) in text mode: reads at most capacity - 1
// characters, up to and including a line feed, and ends the text with a NUL.
// Sets lineCut when it stopped at capacity - 1 characters before a line feed.
// Returns the number of characters stored, or -1 at the end of the file
// when nothing was read.
int readTextLine(TextInput& in, char* line, std::size_t capacity);
// readTextLine(in, line, capacity) without the copy, for a line that the
// buffer holds whole, with its line feed within capacity - 1 characters and
// no carriage return or Ctrl-Z before it: returns the line's text in the
// buffer, its line feed replaced by a NUL, and its length without the line
// feed. The text stays valid until the next read from in. For any other
// line, nullptr, and nothing is read.
[[nodiscard]] char* takeLineInPlace(TextInput& in, std::size_t capacity, std::size_t& length);
// The bytes from the reading position on that the buffer holds before its
// next carriage return or Ctrl-Z: a line there whose line feed lies within
// capacity - 1 characters of its start is what takeLineInPlace takes, as it
// stands, and so are the lines after it.
[[nodiscard]] std::size_t plainBytesAhead(const TextInput& in);
// Takes the next `bytes` bytes of plain text (see plainBytesAhead), which
// end with the line feed of the last of `lines` lines, each of them one
// that takeLineInPlace(in, capacity, ...) would take: the state is what
// that many calls would leave. The line feeds are the caller's to replace.
void takePlainLines(TextInput& in, std::size_t bytes, long lines, std::size_t capacity);
// For a piece of a line just read after one that readTextLine cut: warns,
// once a line, unless the piece is only white space.
void warnCutLine(TextInput& in, const char* piece);
