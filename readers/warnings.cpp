/*
 * Counts warnings by kind, for the whole conversion and for each file, and hands their lines to
 * the sink until a kind reaches its bound in a file. For a warning, count updates both tallies and
 * decides whether text follows; begin, the append calls and finish then build one line in a shared
 * buffer and write it. That order matters because begin overwrites the buffer. The summary
 * functions read only the conversion's totals.
 */
#include "readers/warnings.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <numeric>

#include "base/utf8.h"

// Null on each new thread, which warningsOn() takes as off, so a thread gives no warnings until a
// ReadingBinding is made on it.
constinit thread_local WarningState* boundWarnings = nullptr;

// The line being formatted gets its room now: a warning that storage ran
// out comes when there may be none left to give it.
void installWarningSink(WarningSink sink) {
    warningState().sink = sink;
    if (sink.write != nullptr) warningState().text.reserve(WARNING_LINE_ROOM);
}

std::uint64_t warningCount() {
    // The type of the start value is the type of the sum: a plain 0 would add the 64-bit counts up
    // in an int.
    return std::accumulate(warningState().counts.begin(), warningState().counts.end(),
                           std::uint64_t{0});
}

void countWarning(WarningKind kind) {
    // The test also keeps a thread with no WarningState bound from dereferencing null.
    if (warningsOn()) ++warningState().counts[static_cast<std::size_t>(kind)];
}

std::size_t formatWarningSummary(char* buffer, std::size_t size) noexcept {
    // Without room for even the NUL nothing may be written, and size - 1 below would wrap around.
    if (size == 0) return 0;
    buffer[0] = '\0';
    const std::uint64_t total = warningCount();
    if (total == 0) return 0;
    std::size_t length = 0;
    const auto add = [&](const char* format, auto... values) {
        if (length >= size - 1) return;
        // snprintf returns the length the whole piece needs, not what fitted, so the sum is
        // clamped. With size 640 and length 630, a piece of 20 gives 639, and later pieces are
        // then skipped.
        const int n = std::snprintf(buffer + length, size - length, format, values...);
        if (n > 0) length = std::min(size - 1, length + static_cast<std::size_t>(n));
    };
    add("quendarl: %llu %s (", static_cast<unsigned long long>(total),
        total == 1 ? "warning" : "warnings");
    bool first = true;
    for (std::size_t k = 0; k < WARNING_KINDS; ++k) {
        if (warningState().counts[k] == 0) continue;
        // The names are string_views, so their length is passed along instead of relying on a NUL.
        // The comma depends on first, not on k, because kinds without warnings are skipped.
        add("%s%llu %.*s", first ? "" : ", ",
            static_cast<unsigned long long>(warningState().counts[k]),
            static_cast<int>(WARNING_KIND_NAMES[k].size()), WARNING_KIND_NAMES[k].data());
        first = false;
    }
    add("%s", ")");
    return length;
}

std::string warningSummary() {
    char buffer[WARNING_SUMMARY_SIZE];
    const std::size_t length = formatWarningSummary(buffer, sizeof buffer);
    return std::string(buffer, length);
}

namespace {

bool isPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

} // namespace

std::string escapeWarningText(std::string_view text) {
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isPlainAscii(c)) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? utf8SequenceLength(text, i) : 0) {
            // A valid sequence is copied whole. Where utf8SequenceLength gives 0, one byte is
            // escaped and the scan resumes at the next, so valid text after a bad byte survives.
            out.append(text.substr(i, n));
            i += n;
        } else {
            out += "\\x";
            // High half first: byte 0x1B takes HEX[1] and HEX[11] and becomes \x1B.
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
            ++i;
        }
    }
    return out;
}

namespace warning_detail {

bool count(WarningKind kind, WarningPlace place) {
    const auto k = static_cast<std::size_t>(kind);
    ++warningState().counts[k];
    auto found = warningState().perFile.find(place.file);
    PerKindCounts* counts = nullptr;
    if (found != warningState().perFile.end()) {
        counts = &found->second;
    } else {
        // A file's first warning may be that storage ran out: then its
        // warnings are counted with those of the other files that found no
        // room, and still shown up to the bound.
        try {
            counts = &warningState()
                          .perFile.emplace(std::string(place.file), PerKindCounts{})
                          .first->second;
        } catch (const std::bad_alloc&) {
            counts = &warningState().unrecorded;
        }
    }
    auto& perKind = *counts;
    // With the bound at 100, the 100th warning of a kind is still shown, the 101st is replaced by
    // the notice below, and from the 102nd on nothing is written.
    const std::uint32_t seen = ++perKind[k];
    if (seen <= MAX_WARNINGS_SHOWN) return true;
    if (seen == MAX_WARNINGS_SHOWN + 1) {
        // Said once; the rest of this kind in this file are only counted.
        begin(place);
        append("more than ");
        append(MAX_WARNINGS_SHOWN);
        append(' ');
        append(WARNING_KIND_NAMES[k]);
        append(place.line == NO_INPUT_LINE ? " warnings; the rest are only counted"
                                           : " warnings in this file; the rest are only counted");
        finish();
    }
    return false;
}

void begin(WarningPlace place) {
    std::string& text = warningState().text;
    if (place.line == NO_INPUT_LINE) {
        text.assign("quendarl: warning: ");
        return;
    }
    // Replaces whatever the previous warning left in the buffer, so no separate clearing is needed
    // between lines.
    text.assign(place.file);
    text += ':';
    append(place.line);
    text += ": warning: ";
}

void finish() {
    const std::string& text = warningState().text;
    // Plain lines go out straight from the buffer, without allocating. Only the others need a
    // second string; if that finds no storage, warn() catches the failure and the warning stays
    // counted but unwritten.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return isPlainAscii(static_cast<unsigned char>(c)); })) {
        warningState().sink.write(warningState().sink.context, text);
        return;
    }
    warningState().sink.write(warningState().sink.context, escapeWarningText(text));
}

} // namespace warning_detail
