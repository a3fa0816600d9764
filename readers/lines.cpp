#include "readers/lines.h"

#include <cstring>
#include <initializer_list>

#include "readers/warnings.h"

namespace {

bool refill(TextInput& in) {
    if (in.ended || !in.file) {
        in.ended = true;
        return false;
    }
    in.filled = std::fread(in.buffer, 1, sizeof in.buffer, in.file);
    in.position = 0;
    if (in.filled == 0) {
        in.ended = true;
        return false;
    }
    return true;
}

} // namespace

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
        // Copy a run of ordinary characters at once: up to the first line
        // feed, carriage return or Ctrl-Z, each found by a block search.
        const unsigned char* start = in.buffer + in.position;
        const std::size_t available = in.filled - in.position;
        const std::size_t room = capacity - 1 - n;
        const std::size_t limit = available < room ? available : room;
        std::size_t run = limit;
        for (const int special : {int{'\n'}, int{'\r'}, int{CTRL_Z}}) {
            if (const void* at = std::memchr(start, special, run))
                run = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - start);
        }
        std::memcpy(line + n, start, run);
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
