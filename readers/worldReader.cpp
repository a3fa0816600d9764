#include "readers/worldReader.h"

#include <cstring>
#include <iterator>

#include "driver/world.h"
#include "readers/lines.h"
#include "readers/statements.h"
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/text.h"

ReaderState readerState{};

void resetReader() {
    readerState = ReaderState{};
    resetLoadPath();
}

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
static_assert(std::size(statementKeywords) == 35);

} // namespace

int splitLine(char* line, const char* separators, std::array<char*, MAX_TOKENS>& tokens) {
    if (char* comment = std::strchr(line, '#')) *comment = '\0';
    int count = 0;
    char* p = line;
    for (;;) {
        p += std::strspn(p, separators);
        if (*p == '\0') break;
        char* start = p;
        p += std::strcspn(p, separators);
        const bool more = *p != '\0';
        if (more) *p++ = '\0';
        // Tokens beyond the twentieth are dropped.
        if (static_cast<std::size_t>(count) < MAX_TOKENS)
            tokens[static_cast<std::size_t>(count++)] = start;
        if (!more) break;
    }
    return count;
}

void doStatement(const char* text) {
    Statement s;
    const std::size_t length = strnlen(text, WORLD_LINE_SIZE - 1);
    std::memcpy(s.copy, text, length);
    s.copy[length] = '\0';
    std::memcpy(s.line, s.copy, length + 1);
    s.tokenCount = splitLine(s.line, " \t,", s.tokens);
    if (s.tokenCount < 2) return; // a keyword without argument does nothing
    for (const Keyword& k : statementKeywords) {
        if (equalsIgnoreCase(s.tokens[0], k.keyword)) {
            // Storage that runs out inside the statement ends it, and the
            // reading goes on with the next line.
            (void)runGuarded([&] { (void)k.handler(s); });
            return;
        }
    }
}

void readWorldFile(std::FILE* stream) {
    if (!stream) return;
    TextInput in(stream);
    char line[WORLD_LINE_SIZE];
    while (readTextLine(in, line, sizeof line) >= 0) {
        if (char* feed = std::strchr(line, '\n')) *feed = '\0';
        doStatement(line);
    }
    // The list grows at its head and a camera is named before it enters
    // it: the cameras before the head searched last hold no newer match.
    for (Camera* c = currentWorld->cameras; c && c != readerState.camerasSearched; c = c->next) {
        if (equalsIgnoreCase(c->name, "1")) {
            readerState.cameraOne = c;
            break;
        }
    }
    readerState.camerasSearched = currentWorld->cameras;
    if (readerState.cameraOne) currentWorld->currentCamera = readerState.cameraOne;
}

NameSplit splitAtEquals(std::string_view argument) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) return NameSplit{argument, {}, false};
    return NameSplit{argument.substr(0, equals), argument.substr(equals + 1), true};
}
