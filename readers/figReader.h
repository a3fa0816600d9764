#pragma once
// FIG figure files: a tree of Segments in nested blocks of statements.
#include <cstddef>
#include <optional>
#include <string_view>

#include "readers/readSettings.h"
#include "readers/warnings.h"
#include "scene/math.h"

struct Segment;
struct TextInput;

// A statement holds at most this many characters; further ones are dropped.
inline constexpr std::size_t FIG_STATEMENT_LENGTH = 255;
// A Segment name made of prefix, full stop and value keeps this many.
inline constexpr std::size_t FIG_NAME_LENGTH = 99;

// The FIG reader's part of a conversion's ReadingState.
struct FigReaderState {
    Vector figureScale{1, 1, 1}; // multiplies every length read from a FIG file
};

void setFigureScale(float x, float y, float z);
// Reads a whole figure and returns the root block's Segment, attached to
// parent when one is given, or nullptr when no Segment can be made. With
// std::nullopt there is no prefix and name statements do nothing; an empty
// prefix is still a prefix (name = arm gives ".arm"). The PLG files that
// the figure names are read with settings.
Segment* readFigure(TextInput& in, Segment* parent, std::optional<std::string_view> prefix,
                    const ReadSettings& settings = {});
// Applies one statement of a block to its Segment; place is where it
// begins, for warnings.
void readFigureStatement(std::string_view text, Segment* segment,
                         std::optional<std::string_view> prefix, WarningPlace place = {},
                         const ReadSettings& settings = {});
