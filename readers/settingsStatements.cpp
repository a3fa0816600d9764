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

float floatArgument(const Statement& s, int n) {
    return static_cast<float>(parseFloat(s.argument(n)));
}

int integerArgument(const Statement& s, int n) { return toInt(parseInteger(s.argument(n))); }

void setFlag(std::uint16_t mask, bool on) {
    std::uint16_t& flags = currentWorld->worldFlags;
    flags = static_cast<std::uint16_t>(on ? (flags | mask) : (flags & ~mask));
}

} // namespace

int handleNothing(const Statement&) { return 0; }

int handleYon(const Statement& s) {
    const float yon = floatArgument(s, 1);
    readerState.defaultYon = yon;
    if (readerState.lastCamera) readerState.lastCamera->yon = yon;
    return 0;
}

int handleAmbient(const Statement& s) {
    currentWorld->ambient =
        static_cast<float>(static_cast<double>(floatArgument(s, 1)) * 0.0078125);
    return 0;
}

int handleInclude(const Statement& s) {
    // Each level holds one open file; the depth bound keeps a cycle of files
    // from exhausting the stack or the handles, the count per file keeps one
    // that includes itself several times from taking exponential time.
    if (readerState.includeDepth >= MAX_INCLUDE_DEPTH) return 0;
    std::FILE* f = openNamedFile(resolvePath(s.argument(1)));
    if (!f) return 0;
    struct stat info {};
    if (fstat(fileno(f), &info) == 0) {
        int& reads = readerState.includesOfFile[{static_cast<std::uint64_t>(info.st_dev),
                                                 static_cast<std::uint64_t>(info.st_ino)}];
        if (reads >= MAX_INCLUDES_OF_A_FILE) {
            std::fclose(f);
            return 0;
        }
        ++reads;
    }
    ++readerState.includeDepth;
    readWorldFile(f);
    --readerState.includeDepth;
    std::fclose(f);
    return 0;
}

int handleLoadpath(const Statement& s) {
    const std::string_view path = s.argument(1);
    if (path.size() > MAX_PATH_LENGTH) return 0; // refused: LoadPath keeps its value
    readerState.loadPath.assign(path);
    return 0;
}

int handleAnglestep(const Statement& s) {
    currentWorld->angleStep = floatArgument(s, 1);
    return 0;
}

int handleSpacestep(const Statement& s) {
    currentWorld->spaceStep = floatArgument(s, 1);
    return 0;
}

int handleFlymode(const Statement& s) {
    setFlag(WORLD_FLY_MODE, integerArgument(s, 1) != 0);
    return 0;
}

int handleScreencolor(const Statement& s) {
    World& w = *currentWorld;
    w.backdropColors[w.backdropColorCount - 1] = integerArgument(s, 1);
    return 0;
}

int handleScreenclear(const Statement& s) {
    setFlag(WORLD_SCREEN_CLEAR, integerArgument(s, 1) != 0);
    return 0;
}

int handleGroundcolor(const Statement& s) {
    currentWorld->backdropColors[0] = integerArgument(s, 1);
    return 0;
}

int handlePalette(const Statement& s) {
    std::FILE* f = openNamedFile(resolvePath(s.argument(1)));
    if (!f) return 0;
    (void)loadPalette(f, &currentWorld->palette);
    std::fclose(f);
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
    currentWorld->worldScale = floatArgument(s, 1);
    return 0;
}
