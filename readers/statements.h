#pragma once
// The world-file statement handlers, one per keyword. A handler that cannot
// complete stops where it stands: what it passes over is a warning, and
// storage that runs out is noted in the scene's StorageState, which the
// reader warns about.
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

using StatementHandler = void (*)(const Statement&);

// settingsStatements.cpp
void handleNothing(const Statement& s); // hither, version
void handleYon(const Statement& s);
void handleAmbient(const Statement& s);
void handleInclude(const Statement& s);
void handleLoadpath(const Statement& s);
void handleAnglestep(const Statement& s);
void handleSpacestep(const Statement& s); // spacestep, stepsize
void handleFlymode(const Statement& s);
void handleScreencolor(const Statement& s); // screencolor, skycolor
void handleScreenclear(const Statement& s);
void handleGroundcolor(const Statement& s);
void handlePalette(const Statement& s);
void handleOptions(const Statement& s);
void handleTitle(const Statement& s);
void handleWorldscale(const Statement& s);

// surfaceStatements.cpp
void handleSurfacedef(const Statement& s);
void handleSurfacemap(const Statement& s);
void handleSurface(const Statement& s);
void handleUsemap(const Statement& s);

// objectStatements.cpp
void handleObject(const Statement& s);
void handlePolyobj(const Statement& s);
void handlePolyobj2(const Statement& s);
void handleSegment(const Statement& s);
void handleAttach(const Statement& s);
void handleDetach(const Statement& s);
void handlePosition(const Statement& s);
void handleRotate(const Statement& s);

// lightStatements.cpp
void handleLight(const Statement& s); // light, mlight
void handleCamera(const Statement& s);
void handleAttachview(const Statement& s);

// figReader.cpp
void handleFigure(const Statement& s);
