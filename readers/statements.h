#pragma once
// The world-file statement handlers, one per keyword. Each returns 0, or a
// negative number when it could not complete; the reader ignores the result.
// A handler that cannot complete stops where it stands: what it passes over
// is a warning, and storage that runs out is noted in the scene's
// StorageState, which the reader warns about.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "readers/numbers.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"

// One statement: token 0 is the keyword, tokens 1 on are arguments 1 on.
// Tokens point into line, which splitLine cuts with NULs. The number
// accessors read an argument as numbers.h does and give missing when the
// line lacks it: each handler says what a missing argument means.
struct Statement {
    char copy[WORLD_LINE_SIZE] = {}; // the line as read, for "title"
    char line[WORLD_LINE_SIZE] = {};
    std::array<char*, MAX_TOKENS> tokens{};
    int tokenCount = 0;
    WarningPlace place;    // for warnings: the file and line of the statement
    ReadSettings settings; // for the files the statement reads

    // Argument n, or nullptr when the line lacks it.
    [[nodiscard]] const char* argument(int n) const {
        return has(n) ? tokens[static_cast<std::size_t>(n)] : nullptr;
    }
    [[nodiscard]] bool has(int n) const { return n >= 0 && n < tokenCount; }

    // As strtod reads it, stored as float.
    [[nodiscard]] float floatArgument(int n, float missing) const {
        if (!has(n)) return missing;
        if (warningsOn()) return toFloat(checkedFloat(n));
        return toFloat(parseFloat(argument(n)));
    }
    // As strtol reads it with base detection (0x, leading 0), narrowed to int.
    [[nodiscard]] int integerArgument(int n, int missing) const {
        if (!has(n)) return missing;
        if (warningsOn()) return toInt(checkedInteger(n, 0));
        return toInt(parseInteger(argument(n)));
    }
    // As strtol reads it in base 10, narrowed to int.
    [[nodiscard]] int decimalArgument(int n, int missing) const {
        if (!has(n)) return missing;
        if (warningsOn()) return toInt(checkedInteger(n, 10));
        return toInt(parseDecimal(argument(n)));
    }

    // The same conversions with warnings on, read once: argument n as
    // strtod or strtol (base 0 or 10) reads it, with a warning when it is
    // not wholly a number, or an integer that does not fit in 32 bits.
    [[nodiscard]] double checkedFloat(int n) const;
    [[nodiscard]] long checkedInteger(int n, int base) const;
    // Warns that the arguments from first to last (1-based) are missing and
    // taken as what, naming them by names (one per argument, in order).
    void warnMissing(int first, std::initializer_list<std::string_view> names,
                     std::string_view takenAs) const;
};

// A record the statement needs cannot be made: storage ran out.
inline constexpr int ERROR_NO_MEMORY = -1;
// A record the statement asks for cannot be made from its arguments: a
// polyobj of fewer than 1 or more than 6 points, a surfacemap of fewer
// than 1 entry. The same code as running out of storage.
inline constexpr int ERROR_NO_RECORD = -1;
// The PLG file of an object, or the FIG file of a figure, cannot be opened.
inline constexpr int ERROR_CANNOT_OPEN = -3;
// A directional light along 0 0 0.
inline constexpr int ERROR_ZERO_DIRECTION = -3;

using StatementHandler = int (*)(const Statement&);

// settingsStatements.cpp
[[nodiscard]] int handleNothing(const Statement& s); // hither, version
[[nodiscard]] int handleYon(const Statement& s);
[[nodiscard]] int handleAmbient(const Statement& s);
[[nodiscard]] int handleInclude(const Statement& s);
[[nodiscard]] int handleLoadpath(const Statement& s);
[[nodiscard]] int handleAnglestep(const Statement& s);
[[nodiscard]] int handleSpacestep(const Statement& s); // spacestep, stepsize
[[nodiscard]] int handleFlymode(const Statement& s);
[[nodiscard]] int handleScreencolor(const Statement& s); // screencolor, skycolor
[[nodiscard]] int handleScreenclear(const Statement& s);
[[nodiscard]] int handleGroundcolor(const Statement& s);
[[nodiscard]] int handlePalette(const Statement& s);
[[nodiscard]] int handleOptions(const Statement& s);
[[nodiscard]] int handleTitle(const Statement& s);
[[nodiscard]] int handleWorldscale(const Statement& s);

// surfaceStatements.cpp
[[nodiscard]] int handleSurfacedef(const Statement& s);
[[nodiscard]] int handleSurfacemap(const Statement& s);
[[nodiscard]] int handleSurface(const Statement& s);
[[nodiscard]] int handleUsemap(const Statement& s);

// objectStatements.cpp
[[nodiscard]] int handleObject(const Statement& s);
[[nodiscard]] int handlePolyobj(const Statement& s);
[[nodiscard]] int handlePolyobj2(const Statement& s);
[[nodiscard]] int handleSegment(const Statement& s);
[[nodiscard]] int handleAttach(const Statement& s);
[[nodiscard]] int handleDetach(const Statement& s);
[[nodiscard]] int handlePosition(const Statement& s);
[[nodiscard]] int handleRotate(const Statement& s);

// lightStatements.cpp
[[nodiscard]] int handleLight(const Statement& s); // light, mlight
[[nodiscard]] int handleCamera(const Statement& s);
[[nodiscard]] int handleAttachview(const Statement& s);

// figReader.cpp
[[nodiscard]] int handleFigure(const Statement& s);
