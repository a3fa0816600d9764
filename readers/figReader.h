#pragma once
// FIG figure files: a tree of Segments in nested blocks of statements.
#include <cstddef>
#include <string_view>

#include "scene/math.h"

struct Segment;
struct TextInput;

inline constexpr std::size_t FIG_STATEMENT_LENGTH = 255;

struct FigReaderState {
    Vector figureScale{1, 1, 1}; // multiplies every length read from a FIG file
};
extern FigReaderState figReader;
void resetFigReader();

void setFigureScale(float x, float y, float z);
// Reads a whole figure; returns the root block's Segment, or nullptr when
// no Segment can be made. prefix may be empty (no prefix).
Segment* readFigure(TextInput& in, Segment* parent, std::string_view prefix);
// Applies one statement of a block to its Segment.
void readFigureStatement(std::string_view text, Segment* segment, std::string_view prefix);
