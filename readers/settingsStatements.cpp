// The settings statements and include, loadpath, palette and title.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "readers/files.h"
#include "readers/numbers.h"
#include "readers/readingState.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/sceneState.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

// Changes only the bits in mask: flags 0x0005 with mask 0x0004 and on false become 0x0001. Both
// branches are computed as int, hence the cast back to 16 bits.
void setFlag(std::uint16_t mask, bool on) {
    std::uint16_t& flags = scene().world.worldFlags;
    flags = static_cast<std::uint16_t>(on ? (flags | mask) : (flags & ~mask));
}

} // namespace

int handleNothing(const Statement&) { return 0; }

int handleYon(const Statement& s) {
    const float yon = s.floatArgument(1, 0);
    // Kept in the reader's state and also written at once to the last camera, if there is one;
    // cameras before that one are not touched.
    reading().world.defaultYon = yon;
    if (reading().world.lastCamera) reading().world.lastCamera->yon = yon;
    return 0;
}

int handleAmbient(const Statement& s) {
    scene().world.ambient = intensityFromSteps(s.floatArgument(1, 0));
    return 0;
}

int handleInclude(const Statement& s) {
    // Each level holds one open file; the depth bound keeps a cycle of files
    // from exhausting the stack or the handles, the count per file keeps one
    // that includes itself several times from taking exponential time.
    if (reading().world.includeDepth >= MAX_INCLUDE_DEPTH) {
        warn(WarningKind::BOUND, s.place, "include: '", s.argument(1),
             "' not read: includes nest at most ", MAX_INCLUDE_DEPTH, " deep");
        return 0;
    }
    const NamedFile f = openStatementFile(s.argument(1), PLAIN_FILE_NAME, s.place);
    // A file that did not open ends the statement here, before the depth or a count has changed.
    if (!f) return 0;
    struct stat info {};
    // Device and inode identify the file, so two paths to the same file share one count. If fstat
    // fails, the file is still read, uncounted, and only the depth bound limits it.
    if (fstat(fileno(f.get()), &info) == 0) {
        int& reads = reading().world.includesOfFile[{static_cast<std::uint64_t>(info.st_dev),
                                                     static_cast<std::uint64_t>(info.st_ino)}];
        if (reads >= MAX_INCLUDES_OF_A_FILE) {
            warn(WarningKind::BOUND, s.place, "include: '", s.argument(1),
                 "' not read again: includes have read it ", MAX_INCLUDES_OF_A_FILE, " times");
            return 0;
        }
        // Counted before the nested reading starts, so that a file including itself finds this
        // reading already in its count.
        ++reads;
    }
    // Raised only once no early return is left, and lowered after the nested reading, so each
    // include met inside sees one level more and the levels balance.
    ++reading().world.includeDepth;
    {
        // The names it gives are looked for beside it too.
        const BesideFolder beside(f.tried.back());
        // f keeps the file open until this handler returns, so each nested level holds its handle
        // for the whole reading below it.
        readWorldFile(f.get(), f.shownName, s.settings, f.limit);
    }
    --reading().world.includeDepth;
    return 0;
}

int handleLoadpath(const Statement& s) {
    // A path too long is refused: LoadPath keeps its value.
    if (!setLoadPath(s.argument(1)))
        warn(WarningKind::BOUND, s.place, "loadpath: longer than ", MAX_PATH_LENGTH,
             " characters, ignored");
    return 0;
}

int handleAnglestep(const Statement& s) {
    scene().world.angleStep = s.floatArgument(1, 0);
    return 0;
}

int handleSpacestep(const Statement& s) {
    scene().world.spaceStep = s.floatArgument(1, 0);
    return 0;
}

int handleFlymode(const Statement& s) {
    // Any nonzero number, negative ones included, turns the mode on; a missing argument counts as
    // 0 and turns it off.
    setFlag(WORLD_FLY_MODE, s.integerArgument(1, 0) != 0);
    return 0;
}

int handleScreencolor(const Statement& s) {
    World& w = scene().world;
    const int hue = s.integerArgument(1, 0);
    if (hue < 0 || hue > 255)
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0], ": hue ", hue,
             " is outside 0-255, drawn as hue 0");
    // The last backdrop entry takes the hue as given, even after the warning. With a
    // backdropColorCount of 1 this is entry 0, the one handleGroundcolor writes, and the later
    // statement wins.
    w.backdropColors[w.backdropColorCount - 1] = hue;
    return 0;
}

int handleScreenclear(const Statement& s) {
    setFlag(WORLD_SCREEN_CLEAR, s.integerArgument(1, 0) != 0);
    return 0;
}

int handleGroundcolor(const Statement& s) {
    scene().world.backdropColors[0] = s.integerArgument(1, 0);
    return 0;
}

int handlePalette(const Statement& s) {
    const NamedFile f = openStatementFile(s.argument(1), PLAIN_FILE_NAME, s.place);
    // Only the result -2 brings the warning; a file that did not open is never handed to
    // loadPalette.
    if (f && loadPalette(f.get(), &scene().world.palette) == -2)
        warn(WarningKind::SHORT_FILE, s.place, "palette: '", s.argument(1),
             "' holds fewer than 256 colours; the rest are the built-in ones");
    return 0;
}

int handleOptions(const Statement& s) {
    // Letters act from left to right, so the last H or h decides: "Hxh" sets the flag, passes over
    // x and clears the flag again.
    for (const char* p = s.argument(1); *p; ++p) {
        if (*p == 'H') setFlag(WORLD_OPTION_H, true);
        if (*p == 'h') setFlag(WORLD_OPTION_H, false);
    }
    return 0;
}

int handleTitle(const Statement& s) {
    // This word, in any case, is not kept as a title and takes none of the title lines.
    if (equalsIgnoreCase(s.argument(1), "memory")) return 0;
    // Lines beyond the twentieth are not kept.
    if (reading().world.titleLineCount >= MAX_TITLE_LINES) {
        warn(WarningKind::BOUND, s.place, "title: more than ", MAX_TITLE_LINES,
             " titles, this one is not kept");
        return 0;
    }
    // Looking one character past the limit tells a line of exactly MAX_TITLE_LENGTH, kept whole
    // without a warning, from a longer one, without scanning the rest.
    const std::size_t length = strnlen(s.copy, MAX_TITLE_LENGTH + 1);
    if (length > MAX_TITLE_LENGTH)
        warn(WarningKind::BOUND, s.place, "title: line longer than ", MAX_TITLE_LENGTH,
             " characters, kept cut to them");
    // Taken from copy, not line: splitLine cuts line with NULs, so a title of several words would
    // end at the first cut.
    reading().world.titleLines[reading().world.titleLineCount++].assign(
        s.copy, length > MAX_TITLE_LENGTH ? MAX_TITLE_LENGTH : length);
    return 0;
}

int handleWorldscale(const Statement& s) {
    // Replaces the scale set by an earlier statement; the two are not multiplied.
    scene().world.worldScale = s.floatArgument(1, 0);
    return 0;
}
