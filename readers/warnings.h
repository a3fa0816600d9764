#pragma once
// Warnings: what the reading passes over, reported where it stands. The
// readers call warn() with a kind, the place (the file's name as the world
// or FIG file wrote it, and its line there) and the text in pieces. Until
// the driver installs a sink nothing is counted, formatted or written: the
// cost of a warning is the one test of warningsOn(). Each conversion has
// its own sink and counts.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

enum class WarningKind : std::uint8_t {
    MISSING_FILE,     // a named file that opens nothing under any name tried
    UNKNOWN_KEYWORD,  // a world-file keyword not in the table
    UNKNOWN_NAME,     // a segment, surface, surface map or camera that is not there
    MISSING_ARGUMENT, // an argument or field the line lacks: taken as 0, or left out
    NOT_A_NUMBER,     // a word where a number belongs
    BAD_VALUE,        // a number the statement cannot use (a count below 1, say)
    BAD_INDEX,        // a PLG polygon dropped for an index outside its vertices
    LONG_LINE,        // a line cut at its length limit
    FIG_STATEMENT,    // a FIG statement not understood or never finished
    BOUND,            // a limit of the reader reached
    SHORT_FILE,       // a file that ends before what it announced
    NO_STORAGE,       // a statement ended early where storage ran out
    CUT_FILE,         // a named file read no further than its read limit
    NO_DESCRIPTOR,    // a named file not opened: the process or system has no descriptor left
    WRITE_STORAGE,    // a part of the scene that the writer left out where storage ran out
    OUTPUT_NAME,      // an -o name whose suffix no output format claims
    IGNORED_ARGUMENT, // a command-line argument passed over: an unknown flag, one after the world
    MISSING_WORLD,    // the world file named on the command line does not open
    DEEP_HIERARCHY,   // a scene whose written hierarchy is deeper than viewers take
    // DEEP_HIERARCHY stays the last kind: WARNING_KINDS counts up to it.
};
inline constexpr std::size_t WARNING_KINDS =
    static_cast<std::size_t>(WarningKind::DEEP_HIERARCHY) + 1;
// The names the summary line gives the kinds, in the order of the enum.
inline constexpr auto WARNING_KIND_NAMES = std::to_array<std::string_view>({
    "missing file",
    "unknown keyword",
    "unknown name",
    "missing argument",
    "not a number",
    "bad value",
    "bad index",
    "long line",
    "FIG statement",
    "bound",
    "short file",
    "out of storage",
    "cut file",
    "out of descriptors",
    "out of storage in writing",
    "output name",
    "ignored argument",
    "missing world",
    "deep hierarchy",
});
static_assert(WARNING_KIND_NAMES.size() == WARNING_KINDS, "a name for each WarningKind");
// Warnings of one kind in one file beyond this many are only counted.
inline constexpr std::uint32_t MAX_WARNINGS_SHOWN = 100;
// Room kept for the line being formatted, enough for any warning but one
// that quotes a long name.
inline constexpr std::size_t WARNING_LINE_ROOM = 4096;

// Where a warning stands: a file's name as the world or FIG file wrote it
// (the world on the command line as given there) and a line of it from 1.
struct WarningPlace {
    std::string_view file;
    long line = 0;
};
// The line of a warning tied to no input line (the command line, the world
// file that does not open): it is written "quendarl: warning: WHAT".
inline constexpr long NO_INPUT_LINE = -1;

using PerKindCounts = std::array<std::uint32_t, WARNING_KINDS>;

// Receives each finished line of warning text, without its line feed.
struct WarningSink {
    void (*write)(void* context, std::string_view line) = nullptr;
    void* context = nullptr;
};

// Hashes a file name as a std::string or a std::string_view alike, so that
// the counts of a file are found without copying its name.
struct FileNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        return std::hash<std::string_view>{}(name);
    }
};

struct WarningState {
    WarningSink sink;
    std::array<std::uint64_t, WARNING_KINDS> counts{}; // every warning, shown or not
    // Per file name, the warnings of each kind so far: bounded by the files
    // read, whatever their contents.
    std::unordered_map<std::string, PerKindCounts, FileNameHash, std::equal_to<>> perFile;
    PerKindCounts unrecorded; // of the files that found no room in perFile
    std::string text;         // the line being formatted
};
// The WarningState of the conversion bound to this thread (a
// ReadingBinding binds it with the rest of the readers' state); nullptr
// while none is.
extern constinit thread_local WarningState* boundWarnings;
[[nodiscard]] inline WarningState& warningState() { return *boundWarnings; }

// Turns warnings on (a sink with a write function) or off.
void installWarningSink(WarningSink sink);
// Off, too, on a thread bound to no conversion.
[[nodiscard]] inline bool warningsOn() {
    return boundWarnings != nullptr && boundWarnings->sink.write != nullptr;
}
[[nodiscard]] std::uint64_t warningCount();
// Counts a warning of kind whose text the caller writes itself: a message
// that the program prints with or without -w, which -w counts too.
void countWarning(WarningKind kind);
// "quendarl: N warnings (a KIND, b KIND, ...)", the kinds in the order of
// the enum, those with none left out; "" when there was no warning.
[[nodiscard]] std::string warningSummary();
// The same line in buffer, without allocating (the run may end with its
// storage used up), cut to size - 1 bytes and ended by a NUL; its length.
inline constexpr std::size_t WARNING_SUMMARY_SIZE = 640;
std::size_t formatWarningSummary(char* buffer, std::size_t size) noexcept;

namespace warning_detail {

// Counts the warning; true when its text is to be written.
[[nodiscard]] bool count(WarningKind kind, WarningPlace place);
void begin(WarningPlace place);
void finish();
inline void append(std::string_view part) { warningState().text += part; }
inline void append(char c) { warningState().text += c; }
template <class T>
requires std::is_integral_v<T>
void append(T value) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    warningState().text.append(buffer, r.ptr);
}

} // namespace warning_detail

// The text of a warning line as it is written: every byte below 0x20, 0x7F
// and every byte that is not part of valid UTF-8 as \xNN (two uppercase hex
// digits), so that the bytes of a file's name or contents cannot move the
// terminal's cursor, set its title or start a line of their own. Valid
// UTF-8 (overlong forms, surrogates and code points past U+10FFFF are not)
// stays as it is, and so does every other byte, `\` included.
[[nodiscard]] std::string escapeWarningText(std::string_view text);

// Where a warning tied to no input line stands: it is written
// "quendarl: warning: WHAT".
inline constexpr WarningPlace NO_INPUT_PLACE{{}, NO_INPUT_LINE};

// One warning: "FILE:LINE: warning: " (or "quendarl: warning: " at
// NO_INPUT_PLACE) and the pieces (texts, characters and integers) one after
// another, written as escapeWarningText makes them. A warning given where
// storage has run out may find none for its text: it is counted all the same.
template <class... Parts>
void warn(WarningKind kind, WarningPlace place, const Parts&... parts) noexcept {
    if (!warningsOn()) return;
    try {
        if (!warning_detail::count(kind, place)) return;
        warning_detail::begin(place);
        (warning_detail::append(parts), ...);
        warning_detail::finish();
    } catch (const std::bad_alloc&) {
        warningState().text.clear();
    }
}

// A warning tied to no input line: "quendarl: warning: " and the pieces.
template <class... Parts> void warnUnplaced(WarningKind kind, const Parts&... parts) noexcept {
    warn(kind, NO_INPUT_PLACE, parts...);
}
