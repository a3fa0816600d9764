#include "readers/lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "readers/warnings.h"

namespace {

// The file ends at its read limit: said once, where the reading stands.
void endAtLimit(TextInput& in) {
    in.ended = true;
    in.filled = in.position = 0;
    const WarningPlace place{in.name, in.lineFeeds + 1};
    if (in.limit.sizeUnknown)
        warn(WarningKind::CUT_FILE, place, "the file is read no further than its first ",
             in.limit.bytes, " bytes: it has size 0 or lies on procfs or sysfs");
    else
        warn(WarningKind::CUT_FILE, place, "the file is read no further than its first ",
             in.limit.bytes, " bytes: it has grown past its size when opened by more than 64 MiB");
}

bool refill(TextInput& in) {
    if (in.ended || (!in.file && in.memory.data() == nullptr)) {
        in.ended = true;
        return false;
    }
    if (in.cutPending) {
        endAtLimit(in);
        return false;
    }
    const std::size_t room = in.limit.bytes - in.readSoFar;
    // Where the buffer reaches the limit, one byte past it tells whether
    // the file holds more.
    const std::size_t want = room < sizeof in.buffer ? room + 1 : sizeof in.buffer;
    if (in.file) {
        in.filled = std::fread(in.buffer, 1, want, in.file);
    } else {
        in.filled = in.memory.substr(std::min(in.readSoFar, in.memory.size()))
                        .copy(reinterpret_cast<char*>(in.buffer), want);
    }
    if (in.filled > room) {
        in.filled = room;
        in.cutPending = true;
    }
    in.readSoFar += in.filled;
    in.position = 0;
    if (in.filled == 0) {
        if (in.cutPending) endAtLimit(in);
        in.ended = true;
        return false;
    }
    return true;
}

constexpr std::uint64_t everyByte(unsigned char c) { return 0x0101010101010101u * c; }

// Nonzero when one of the eight bytes of x is zero.
constexpr std::uint64_t hasZeroByte(std::uint64_t x) {
    return (x - everyByte(1)) & ~x & everyByte(0x80);
}

bool isLineSpecial(unsigned char c) {
    return c == '\n' || c == '\r' || c == static_cast<unsigned char>(CTRL_Z);
}

// Copies the characters of from[0, limit) before the first line feed,
// carriage return or Ctrl-Z to to; returns how many. Eight at a time while
// none of the eight is one of those.
std::size_t ordinaryRun(const unsigned char* from, std::size_t limit, char* to) {
    std::size_t run = 0;
    for (; run + 8 <= limit; run += 8) {
        std::uint64_t v;
        std::memcpy(&v, from + run, sizeof v);
        if (hasZeroByte(v ^ everyByte('\n')) | hasZeroByte(v ^ everyByte('\r')) |
            hasZeroByte(v ^ everyByte(static_cast<unsigned char>(CTRL_Z))))
            break;
        std::memcpy(to + run, &v, sizeof v);
    }
    for (; run < limit && !isLineSpecial(from[run]); ++run) to[run] = static_cast<char>(from[run]);
    return run;
}

// Nonzero when one of the eight bytes of x is below n (n at most 128). The
// lowest byte marked is the first such byte: a borrow only marks bytes above
// a marked one wrongly.
constexpr std::uint64_t hasByteBelow(std::uint64_t x, unsigned char n) {
    return (x - everyByte(n)) & ~x & everyByte(0x80);
}

// The number of characters of from[0, limit) before the first line feed,
// carriage return or Ctrl-Z. Eight at a time, looking closer only at the
// control characters up to Ctrl-Z (a tab among them).
std::size_t ordinaryLength(const unsigned char* from, std::size_t limit) {
    std::size_t run = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (run + 8 <= limit) {
            std::uint64_t v;
            std::memcpy(&v, from + run, sizeof v);
            const std::uint64_t marks = hasByteBelow(v, CTRL_Z + 1);
            if (!marks) {
                run += 8;
                continue;
            }
            run += static_cast<std::size_t>(std::countr_zero(marks)) / 8;
            if (isLineSpecial(from[run])) return run;
            ++run; // another control character: part of the line
        }
    }
    while (run < limit && !isLineSpecial(from[run])) ++run;
    return run;
}

} // namespace

std::size_t bytesLeft(TextInput& in) {
    std::size_t left = in.filled - in.position;
    if (in.ended) return left;
    // A text in memory: what a regular file of its size has left.
    if (!in.file)
        return left + (in.memory.size() > in.readSoFar ? in.memory.size() - in.readSoFar : 0);
    // The size and position are asked for once: a file of many small
    // objects asks again for each.
    if (!in.probed) {
        in.probed = true;
        struct stat info {};
        const long at = std::ftell(in.file);
        if (at >= 0 && fstat(fileno(in.file), &info) == 0 && S_ISREG(info.st_mode)) {
            in.regular = true;
            in.fileLeftAtProbe =
                info.st_size > at ? static_cast<std::size_t>(info.st_size - at) : 0;
            in.readAtProbe = in.readSoFar;
        }
    }
    if (!in.regular) return left;
    const std::size_t readSince = in.readSoFar - in.readAtProbe;
    return left + (in.fileLeftAtProbe > readSince ? in.fileLeftAtProbe - readSince : 0);
}

TextMark markText(const TextInput& in) {
    return TextMark{in.readSoFar - (in.filled - in.position),
                    in.lineFeeds,
                    in.line,
                    in.lineCut,
                    in.cutWarnedLine,
                    in.lineLimit};
}

bool rewindText(TextInput& in, const TextMark& mark) {
    if (!in.file) return false;
    // The file stands readSoFar bytes past where the reading began.
    const long at = std::ftell(in.file);
    if (at < 0 || static_cast<std::size_t>(at) < in.readSoFar) return false;
    const std::size_t start = static_cast<std::size_t>(at) - in.readSoFar;
    if (std::fseek(in.file, static_cast<long>(start + mark.taken), SEEK_SET) != 0) return false;
    in.position = in.filled = 0;
    in.readSoFar = mark.taken;
    in.ended = false;
    in.cutPending = false; // the next refill finds the limit again
    in.lineFeeds = mark.lineFeeds;
    in.line = mark.line;
    in.lineCut = mark.lineCut;
    in.cutWarnedLine = mark.cutWarnedLine;
    in.lineLimit = mark.lineLimit;
    if (in.readAtProbe > in.readSoFar) in.probed = in.regular = false; // asked again
    return true;
}

int readTextChar(TextInput& in) {
    for (;;) {
        if (in.position == in.filled && !refill(in)) return TEXT_END;
        const unsigned char c = in.buffer[in.position++];
        if (c == '\r') continue;
        if (c == static_cast<unsigned char>(CTRL_Z)) {
            in.ended = true;
            in.position = in.filled;
            return TEXT_END;
        }
        if (c == '\n') ++in.lineFeeds;
        return c;
    }
}

int readTextLine(TextInput& in, char* line, std::size_t capacity) {
    if (capacity == 0) return -1;
    in.line = in.lineFeeds + 1;
    std::size_t n = 0;
    while (n + 1 < capacity) {
        if (in.position == in.filled && !refill(in)) break;
        // Copy a run of ordinary characters: up to the first line feed,
        // carriage return or Ctrl-Z.
        const unsigned char* start = in.buffer + in.position;
        const std::size_t available = in.filled - in.position;
        const std::size_t room = capacity - 1 - n;
        const std::size_t limit = available < room ? available : room;
        const std::size_t run = ordinaryRun(start, limit, line + n);
        n += run;
        in.position += run;
        if (run < limit) {
            const unsigned char c = in.buffer[in.position++];
            if (c == '\r') continue;
            if (c == static_cast<unsigned char>(CTRL_Z)) {
                in.ended = true;
                in.position = in.filled;
                break;
            }
            line[n++] = '\n';
            ++in.lineFeeds;
            break;
        }
    }
    line[n] = '\0';
    in.lineCut = n > 0 && n + 1 == capacity && line[n - 1] != '\n';
    in.lineLimit = capacity - 1;
    if (n == 0 && in.ended) return -1;
    return static_cast<int>(n);
}

char* takeLineInPlace(TextInput& in, std::size_t capacity, std::size_t& length) {
    if (capacity == 0) return nullptr;
    const std::size_t available = in.filled - in.position;
    const std::size_t limit = available < capacity - 1 ? available : capacity - 1;
    unsigned char* start = in.buffer + in.position;
    const std::size_t run = ordinaryLength(start, limit);
    // What readTextLine would do otherwise: stop at the capacity, drop a
    // carriage return, end at a Ctrl-Z, or read on past the buffer.
    if (run == limit || start[run] != '\n') return nullptr;
    in.line = in.lineFeeds + 1;
    ++in.lineFeeds;
    in.position += run + 1;
    in.lineCut = false;
    in.lineLimit = capacity - 1;
    start[run] = '\0'; // the line feed, read and never looked at again
    length = run;
    return reinterpret_cast<char*>(start);
}

std::size_t plainBytesAhead(const TextInput& in) {
    const unsigned char* start = in.buffer + in.position;
    std::size_t plain = in.filled - in.position;
    for (const unsigned char special :
         {static_cast<unsigned char>('\r'), static_cast<unsigned char>(CTRL_Z)})
        if (const void* at = std::memchr(start, special, plain))
            plain = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - start);
    return plain;
}

void takePlainLines(TextInput& in, std::size_t bytes, long lines, std::size_t capacity) {
    if (lines <= 0) return;
    in.position += bytes;
    in.lineFeeds += lines;
    in.line = in.lineFeeds; // where the last of them began
    in.lineCut = false;
    in.lineLimit = capacity - 1;
}

void warnCutLine(TextInput& in, const char* piece) {
    if (in.cutWarnedLine == in.line) return;
    // A rest of white space changes nothing.
    const char* p = piece;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f') ++p;
    if (*p == '\0') return;
    in.cutWarnedLine = in.line;
    // The piece before this one filled the buffer: its length is the limit.
    warn(WarningKind::LONG_LINE, WarningPlace{in.name, in.line}, "line longer than ", in.lineLimit,
         " characters, the rest is read as a line of its own");
}
