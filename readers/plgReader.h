#pragma once
// PLG shape files: polygon objects, or with "##MULTI" several levels of
// detail of one object.
#include <cstddef>

#include "readers/colorWords.h" // the colour fields of the polygon lines
#include "readers/readSettings.h"
#include "scene/math.h"

struct Shape;
struct TextInput;

inline constexpr std::size_t PLG_LINE_SIZE = 100; // 99 characters and the NUL

// Lines of a representation that are read in chunks (parsed by several
// threads when there are several), when the header claims at least this
// many of them (and the file can hold them): below it, handing lines
// between threads costs more than it saves (bench/run.sh measures the
// break-even point on two cores: about 200,000 triangles).
inline constexpr std::size_t PARALLEL_MIN_LINES = 200000;

// The distinct colours of one load in order of first use, with an index
// from (type, hue, value) to their position. Each index entry carries the
// number of the load that wrote it, so a new load starts empty at no cost.
struct LoadSurfaces {
    std::vector<Surface*> surfaces;
    std::uint32_t load = 0;
    std::uint32_t stamp[0x10000] = {};
    std::int32_t position[0x10000];
};

// The PLG reader's part of a conversion's ReadingState.
struct PlgReaderState {
    Vector loadScale{1, 1, 1};  // multiplied into every vertex read
    Vector loadOffset{0, 0, 0}; // added after the scale
    bool multiRep = false;      // a "##MULTI" line was read in this load
    // The last load gave nothing because the file ended before a header
    // line, not because of a failure.
    bool endedBeforeObject = false;
    // The threshold of the reading in chunks; tests lower it to reach that
    // reading with small files.
    std::size_t parallelMinLines = PARALLEL_MIN_LINES;
    // Lines read on threads that stopped short (storage ran out, or a line
    // failed) and went on on one thread: for tests.
    std::size_t batchesCutShort = 0;
    LoadSurfaces loadSurfaces;
};

void setLoadScale(float sx, float sy, float sz);
void setLoadOffset(float ox, float oy, float oz);

// The next meaningful line (comments cut, blank lines skipped) into line;
// false at the end of the file.
bool readPlgLine(char (&line)[PLG_LINE_SIZE], TextInput& in);

// The next Shape of the stream, or nullptr at its end or on a failure. A
// load that fails keeps nothing of what it built. The lines of a long Rep
// are parsed on up to settings.threads threads (with warnings off).
[[nodiscard]] Shape* loadPlgShape(TextInput& in, const ReadSettings& settings = {});
// Frees a Shape that loadPlgShape gave and that nothing refers to any more:
// its Reps, its own SurfaceMap and the Surfaces of that map, which the load
// made for it alone.
void releasePlgShape(Shape* shape);
