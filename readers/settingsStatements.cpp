// The settings statements and include, loadpath, palette and title.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "driver/world.h"
#include "readers/files.h"
#include "readers/numbers.h"
#include "readers/statements.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/text.h"

namespace {

void setFlag(std::uint16_t mask, bool on) {
    std::uint16_t& flags = currentWorld->worldFlags;
    flags = static_cast<std::uint16_t>(on ? (flags | mask) : (flags & ~mask));
}

} // namespace

int handleNothing(const Statement&) { return 0; }

int handleYon(const Statement& s) {
    const float yon = s.floatArgument(1, 0);
    readerState.defaultYon = yon;
    if (readerState.lastCamera) readerState.lastCamera->yon = yon;
    return 0;
}

int handleAmbient(const Statement& s) {
    currentWorld->ambient = intensityFromSteps(s.floatArgument(1, 0));
    return 0;
}

int handleInclude(const Statement& s) {
    // Each level holds one open file; the depth bound keeps a cycle of files
    // from exhausting the stack or the handles, the count per file keeps one
    // that includes itself several times from taking exponential time.
    if (readerState.includeDepth >= MAX_INCLUDE_DEPTH) return 0;
    const NamedFile f = openStatementFile(s.argument(1), PLAIN_FILE_NAME);
    if (!f) return 0;
    struct stat info {};
    if (fstat(fileno(f.get()), &info) == 0) {
        int& reads = readerState.includesOfFile[{static_cast<std::uint64_t>(info.st_dev),
                                                 static_cast<std::uint64_t>(info.st_ino)}];
        if (reads >= MAX_INCLUDES_OF_A_FILE) return 0;
        ++reads;
    }
    ++readerState.includeDepth;
    readWorldFile(f.get());
    --readerState.includeDepth;
    return 0;
}

int handleLoadpath(const Statement& s) {
    (void)setLoadPath(s.argument(1)); // a path too long is refused: LoadPath keeps its value
    return 0;
}

int handleAnglestep(const Statement& s) {
    currentWorld->angleStep = s.floatArgument(1, 0);
    return 0;
}

int handleSpacestep(const Statement& s) {
    currentWorld->spaceStep = s.floatArgument(1, 0);
    return 0;
}

int handleFlymode(const Statement& s) {
    setFlag(WORLD_FLY_MODE, s.integerArgument(1, 0) != 0);
    return 0;
}

int handleScreencolor(const Statement& s) {
    World& w = *currentWorld;
    w.backdropColors[w.backdropColorCount - 1] = s.integerArgument(1, 0);
    return 0;
}

int handleScreenclear(const Statement& s) {
    setFlag(WORLD_SCREEN_CLEAR, s.integerArgument(1, 0) != 0);
    return 0;
}

int handleGroundcolor(const Statement& s) {
    currentWorld->backdropColors[0] = s.integerArgument(1, 0);
    return 0;
}

int handlePalette(const Statement& s) {
    const NamedFile f = openStatementFile(s.argument(1), PLAIN_FILE_NAME);
    if (f) (void)loadPalette(f.get(), &currentWorld->palette);
    return 0;
}

int handleOptions(const Statement& s) {
    for (const char* p = s.argument(1); *p; ++p) {
        if (*p == 'H') setFlag(WORLD_OPTION_H, true);
        if (*p == 'h') setFlag(WORLD_OPTION_H, false);
    }
    return 0;
}

int handleTitle(const Statement& s) {
    if (equalsIgnoreCase(s.argument(1), "memory")) return 0;
    // Lines beyond the twentieth are not kept.
    if (readerState.titleLineCount >= MAX_TITLE_LINES) return 0;
    readerState.titleLines[readerState.titleLineCount++].assign(s.copy,
                                                                strnlen(s.copy, MAX_TITLE_LENGTH));
    return 0;
}

int handleWorldscale(const Statement& s) {
    currentWorld->worldScale = s.floatArgument(1, 0);
    return 0;
}
