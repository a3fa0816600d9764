#include "readers/worldReader.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "readers/lines.h"
#include "readers/readingState.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/sceneState.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

struct Keyword {
    std::string_view keyword;
    StatementHandler handler;
};

// Tried in this order; no two are equal.
constexpr Keyword statementKeywords[] = {
    {"object", handleObject},
    {"polyobj", handlePolyobj},
    {"polyobj2", handlePolyobj2},
    {"camera", handleCamera},
    {"hither", handleNothing},
    {"yon", handleYon},
    {"light", handleLight},
    {"mlight", handleLight},
    {"ambient", handleAmbient},
    {"include", handleInclude},
    {"loadpath", handleLoadpath},
    {"anglestep", handleAnglestep},
    {"spacestep", handleSpacestep},
    {"stepsize", handleSpacestep},
    {"flymode", handleFlymode},
    {"screencolor", handleScreencolor},
    {"screenclear", handleScreenclear},
    {"skycolor", handleScreencolor},
    {"groundcolor", handleGroundcolor},
    {"palette", handlePalette},
    {"surfacedef", handleSurfacedef},
    {"surfacemap", handleSurfacemap},
    {"surface", handleSurface},
    {"usemap", handleUsemap},
    {"attach", handleAttach},
    {"detach", handleDetach},
    {"attachview", handleAttachview},
    {"position", handlePosition},
    {"rotate", handleRotate},
    {"segment", handleSegment},
    {"figure", handleFigure},
    {"options", handleOptions},
    {"title", handleTitle},
    {"worldscale", handleWorldscale},
    {"version", handleNothing},
};
// Adding or removing a keyword means changing this number too, or the build stops here.
static_assert(std::size(statementKeywords) == 35);

} // namespace

int splitLine(char* line, const char* separators, std::array<char*, MAX_TOKENS>& tokens,
              bool* dropped) {
    // The split works in place and the tokens point into line, so line must outlive them. With the
    // separators of doStatement, "yon 5,,6 # far" gives yon, 5 and 6: a run of separators counts
    // as one.
    if (char* comment = std::strchr(line, '#')) *comment = '\0';
    int count = 0;
    char* p = line;
    for (;;) {
        p += std::strspn(p, separators);
        if (*p == '\0') break;
        char* start = p;
        p += std::strcspn(p, separators);
        // Noted before the NUL replaces the separator: at the end of the text p must not step past
        // it.
        const bool more = *p != '\0';
        if (more) *p++ = '\0';
        // Tokens beyond the twentieth are dropped.
        if (static_cast<std::size_t>(count) < MAX_TOKENS)
            tokens[static_cast<std::size_t>(count++)] = start;
        else if (dropped)
            *dropped = true;
        if (!more) break;
    }
    return count;
}

void doStatement(const char* text, WarningPlace place, const ReadSettings& settings) {
    Statement s;
    s.place = place;
    s.settings = settings;
    const std::size_t length = strnlen(text, WORLD_LINE_SIZE - 1);
    std::memcpy(s.copy, text, length);
    s.copy[length] = '\0';
    std::memcpy(s.line, s.copy, length + 1);
    bool dropped = false;
    s.tokenCount = splitLine(s.line, " \t,", s.tokens, &dropped);
    if (s.tokenCount == 0) return;
    const Keyword* keyword = nullptr;
    for (const Keyword& k : statementKeywords) {
        if (equalsIgnoreCase(s.tokens[0], k.keyword)) {
            keyword = &k;
            break;
        }
    }
    if (!keyword) {
        warn(WarningKind::UNKNOWN_KEYWORD, place, "unknown keyword '", s.tokens[0],
             "': the line is skipped");
        return;
    }
    if (s.tokenCount < 2) { // a keyword without argument does nothing
        if (keyword->handler != handleNothing)
            warn(WarningKind::MISSING_ARGUMENT, place, s.tokens[0],
                 " without an argument does nothing");
        return;
    }
    // title keeps its line as read, so no word of it is lost.
    if (dropped && keyword->handler != handleTitle)
        warn(WarningKind::BOUND, place, s.tokens[0], ": more than ", MAX_TOKENS,
             " words; the words after the ", MAX_TOKENS, "th are dropped");
    // Storage that runs out inside the statement ends it, and the reading
    // goes on with the next line.
    // The handler's result is for its callers and tests, not for the reader.
    runGuarded([&] { (void)keyword->handler(s); });
    // An include's own statements say their failures before it returns.
    const std::uint64_t failures = scene().storage.failures.load(std::memory_order_relaxed);
    if (failures != reading().world.storageFailuresSaid) {
        reading().world.storageFailuresSaid = failures;
        warn(WarningKind::NO_STORAGE, place, s.tokens[0],
             ": storage ran out, the statement ends where it stood");
    }
}

namespace {

void readWorldLines(TextInput& in, std::string_view name, const ReadSettings& settings) {
    char line[WORLD_LINE_SIZE];
    for (;;) {
        const bool continued = in.lineCut; // the piece read last was cut at the line limit
        if (readTextLine(in, line, sizeof line) < 0) break;
        if (continued) warnCutLine(in, line);
        if (char* feed = std::strchr(line, '\n')) *feed = '\0';
        doStatement(line, WarningPlace{name, in.line}, settings);
    }
    // The list grows at its head and a camera is named before it enters
    // it: the cameras before the head searched last hold no newer match.
    for (Camera* c = scene().world.cameras; c && c != reading().world.camerasSearched;
         c = c->next) {
        if (equalsIgnoreCase(c->name, "1")) {
            reading().world.cameraOne = c;
            break;
        }
    }
    reading().world.camerasSearched = scene().world.cameras;
    if (reading().world.cameraOne) scene().world.currentCamera = reading().world.cameraOne;
}

// The world on the command line: its input on the stack, in a frame of
// its own, so that the frames of included worlds hold none.
[[gnu::noinline]] void readOutermostWorld(std::FILE* stream, std::string_view name,
                                          const ReadSettings& settings, ReadLimit limit) {
    TextInput in(stream, name, limit);
    readWorldLines(in, name, settings);
}

} // namespace

void readWorldFile(std::FILE* stream, std::string_view name, const ReadSettings& settings,
                   ReadLimit limit) {
    if (!stream) return;
    if (reading().world.includeDepth == 0) {
        readOutermostWorld(stream, name, settings, limit);
        return;
    }
    // An included world's input, with its buffer of 64 KiB, is on the heap:
    // sixteen levels of include on the stack would not fit in a stack of
    // 1 MiB (ulimit -s 1024). Without storage for it the include is not
    // read, and the statement says so.
    const std::unique_ptr<TextInput> in(new (std::nothrow) TextInput(stream, name, limit));
    if (!in) {
        noteStorageExhausted();
        return;
    }
    readWorldLines(*in, name, settings);
}

NameSplit splitAtEquals(std::string_view argument) {
    // "a=b=c" gives a and b=c; "a=" gives an empty rest with hasRest true. Both views point into
    // the text of argument, which must outlive them.
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return NameSplit{argument, {}, false};
    return NameSplit{argument.substr(0, equals), argument.substr(equals + 1), true};
}

namespace {

// Warns about the text that strtod or strtol read up to end.
void warnNumberText(const Statement& s, int n, const char* text, const char* end) {
    // The conversion leaves end at text when it finds no number. In "12ab" it stops at the a, and
    // the warning shows the 12 before it.
    if (end == text) {
        warn(WarningKind::NOT_A_NUMBER, s.place, s.tokens[0], ": argument ", n, " '", text,
             "' is not a number, taken as 0");
    } else if (*end != '\0') {
        warn(WarningKind::NOT_A_NUMBER, s.place, s.tokens[0], ": argument ", n, " '", text,
             "' is not a number, read as ",
             std::string_view(text, static_cast<std::size_t>(end - text)));
    }
}

} // namespace

double Statement::checkedFloat(int n) const {
    const char* text = argument(n);
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    warnNumberText(*this, n, text, end);
    return value;
}

long Statement::checkedInteger(int n, int base) const {
    const char* text = argument(n);
    char* end = nullptr;
    const long value = std::strtol(text, &end, base);
    warnNumberText(*this, n, text, end);
    // Asked only when the whole text was read, so an argument gets one warning at most. The long
    // itself is returned, not its toInt value.
    if (end != text && *end == '\0' && toInt(value) != value)
        warn(WarningKind::BOUND, place, tokens[0], ": argument ", n, " '", text,
             "' does not fit in 32 bits, read as ", toInt(value));
    return value;
}

void Statement::warnMissing(int first, std::initializer_list<std::string_view> names,
                            std::string_view takenAs) const {
    // first counts tokens, the keyword being 0. With first 1 and three names, a tokenCount of 3
    // gives 1 + 3 > 3: token 3 is not there, so the third name is missing.
    if (!warningsOn() || first + static_cast<int>(names.size()) <= tokenCount) return;
    std::string missing;
    int n = first;
    for (const std::string_view name : names) {
        if (!has(n++)) {
            if (!missing.empty()) missing += ", ";
            missing += name;
        }
    }
    warn(WarningKind::MISSING_ARGUMENT, place, tokens[0], ": missing ", missing, ", ", takenAs);
}
