// object, polyobj, polyobj2, segment, attach, detach, position and rotate.
#include <cstdio>
#include <span>
#include <string_view>

#include "readers/files.h"
#include "readers/lines.h"
#include "readers/numbers.h"
#include "readers/plgReader.h"
#include "readers/readingState.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/sceneState.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/text.h"

namespace {

// A line holds at most 20 tokens: after the keyword, the count and the
// colours, polyobj has 17 left for coordinates and polyobj2 16, so no
// vertex past the sixth can be given even one coordinate.
constexpr int MAX_POLYOBJ_POINTS = 6;

// Rotation by arguments first .. first + 2 (x, y, z; each 0 when missing),
// applied Y, then X, then Z.
void rotateByArguments(Segment* segment, const Statement& s, int first) {
    rotateSegmentYXZ(segment, s.floatArgument(first, 0), s.floatArgument(first + 1, 0),
                     s.floatArgument(first + 2, 0));
}

void positionByArguments(Segment* segment, const Statement& s, int first) {
    setSegmentPosition(segment, s.floatArgument(first, 0), s.floatArgument(first + 1, 0),
                       s.floatArgument(first + 2, 0));
}

// The Segment that argument n names; a name that finds none is warned
// about, with what follows from it.
Segment* findNamedSegment(const Statement& s, int n, std::string_view otherwise) {
    const char* name = s.argument(n);
    if (!name) return nullptr;
    Segment* segment = findSegment(name);
    if (!segment)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no segment named '", name, "', ",
             otherwise);
    return segment;
}

// The map entry of a polyobj colour argument: a ColorCode when it begins
// with a decimal digit, else the name of a SurfaceDef. A missing argument
// is a name that is not defined: the entry stays empty.
Surface* colorEntry(const Statement& s, int n) {
    const char* argument = s.argument(n);
    if (!argument) return nullptr;
    if (!isAsciiDigit(argument[0])) {
        Surface* named = findSurfaceDef(argument);
        if (!named)
            warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no surface named '", argument,
                 "', its colour stays empty");
        return named;
    }
    return decodeColorCode(static_cast<ColorCode>(s.integerArgument(n, 0) & 0xFFFF),
                           createSurface(0));
}

// The largest colorIndex of the Shape's polygons, -1 when it has none.
std::int32_t largestColorIndex(const Shape& shape) {
    std::int32_t largest = -1;
    for (const Rep* rep = shape.reps; rep; rep = rep->next)
        for (const Polygon& polygon : rep->polygonStore)
            if (polygon.colorIndex > largest) largest = polygon.colorIndex;
    return largest;
}

// Colours that index past the map in force have no material.
// True when it warned.
bool warnColorsOutsideMap(const Statement& s, const Shape& shape, const SurfaceMap* map,
                          std::string_view file) {
    const std::int32_t largest = largestColorIndex(shape);
    if (largest < 0 || (map && largest < map->entryCount)) return false;
    if (map)
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0], ": '", file, "' uses colour index ",
             largest, ", outside the ", map->entryCount, " entries of the surface map in force");
    else
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0], ": '", file, "' uses colour index ",
             largest, ", and no surface map is in force");
    return true;
}

// polyobj (sides 1) and polyobj2 (sides 2, with a back face).
int buildPolyobj(const Statement& s, int sides) {
    const int n = s.decimalArgument(1, 0);
    if (n > MAX_POLYOBJ_POINTS) { // nothing is made
        warn(WarningKind::BOUND, s.place, s.tokens[0], ": ", n,
             " points are more than a line can give, nothing is made");
        return ERROR_NO_RECORD;
    }
    if (n < 1)
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0], ": ", n,
             " points, the shape is left empty");
    const int firstCoordinate = sides == 2 ? 4 : 3;
    if (sides == 2)
        s.warnMissing(2, {"front colour", "back colour"}, "its colour stays empty");
    else
        s.warnMissing(2, {"colour"}, "its colour stays empty");
    if (n >= 1 && s.tokenCount < firstCoordinate + 3 * n)
        warn(WarningKind::MISSING_ARGUMENT, s.place, s.tokens[0], ": ",
             s.tokenCount > firstCoordinate ? s.tokenCount - firstCoordinate : 0, " of the ", 3 * n,
             " coordinates given, the rest taken as 0");

    Shape* shape = createShape();
    if (!shape) return ERROR_NO_MEMORY;
    Segment* segment = createSegment(shape);
    if (!segment) {
        releaseShape(shape); // no Segment carries it
        return ERROR_NO_MEMORY;
    }
    Rep* rep = createRep(n, false); // none for n below 1
    if (!rep) return n < 1 ? ERROR_NO_RECORD : ERROR_NO_MEMORY;
    // The back face runs through the same vertices the other way round.
    std::int32_t frontPoints[MAX_POLYOBJ_POINTS], backPoints[MAX_POLYOBJ_POINTS];
    for (int i = 0; i < n; ++i) {
        frontPoints[i] = i;
        backPoints[i] = n - 1 - i;
    }
    const auto count = static_cast<std::size_t>(n);
    const std::int32_t front =
        createPolygon(*rep, std::span<const std::int32_t>(frontPoints, count));
    if (front == NO_POLYGON) return ERROR_NO_MEMORY;
    const std::int32_t back =
        sides == 2 ? createPolygon(*rep, std::span<const std::int32_t>(backPoints, count))
                   : NO_POLYGON;

    insertRepBySize(*shape, rep, 0);
    rep->sorting = 0;
    addPolygon(*rep, front);

    SurfaceMap* map = createSurfaceMap(sides);
    if (!map) return ERROR_NO_MEMORY;
    shape->surfaceMap = map;
    segment->surfaceMap = map;
    keepSurfaceMap(map);
    map->entries[0] = colorEntry(s, 2);
    if (back != NO_POLYGON) {
        rep->polygonStore[static_cast<std::size_t>(back)].colorIndex = 1;
        map->entries[1] = colorEntry(s, 3);
        addPolygon(*rep, back);
    }

    // Missing coordinates are 0.
    for (int i = 0; i < n; ++i) {
        const int a = firstCoordinate + 3 * i;
        rep->vertices[static_cast<std::size_t>(i)] =
            Vector{s.floatArgument(a, 0), s.floatArgument(a + 1, 0), s.floatArgument(a + 2, 0)};
    }
    computeShapeBounds(shape);
    return 0;
}

} // namespace

int handleObject(const Statement& s) {
    const char* first = s.argument(1);
    if (!first) return 0;
    const NameSplit split = splitAtEquals(first);
    const std::string_view file = split.hasRest ? split.rest : split.name;

    setLoadScale(s.floatArgument(2, 1), s.floatArgument(3, 1), s.floatArgument(4, 1));
    setLoadOffset(0, 0, 0);

    // Whatever follows the first dot is dropped, and ".plg" put in its place.
    // Read once when many statements name the same small file.
    const NamedFile f = openRepeatedFile(file, OBJECT_FILE_NAME, s.place);
    if (!f) return ERROR_CANNOT_OPEN;

    // Argument 12 names the map whenever it is there; a name that is not
    // bound leaves the choice to the Shape's map and the current one.
    SurfaceMap* named = s.has(12) ? findSurfaceMap(s.argument(12)) : nullptr;
    if (s.has(12) && !named)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no surface map named '",
             s.argument(12), "', the file's own colours or the current map are used");
    const char* parentName = s.argument(13);
    const bool attach = parentName && !equalsIgnoreCase(parentName, "fixed");
    const float rx = s.floatArgument(5, 0), ry = s.floatArgument(6, 0), rz = s.floatArgument(7, 0);
    const float x = s.floatArgument(8, 0), y = s.floatArgument(9, 0), z = s.floatArgument(10, 0);

    TextInput in(f.get(), f.shownName, f.limit);
    if (f.text) in.memory = *f.text;
    int result = 0;
    bool firstShape = true;
    bool colorsWarned = false; // said once a statement
    // The first Segment placed, and below which parent: the others below the
    // same one are placed by the same steps from the same start, and share
    // its local Matrix.
    const Segment* placed = nullptr;
    const Segment* placedParent = nullptr;
    // One Segment per object of the file, all placed and named alike.
    for (;;) {
        Shape* shape = loadPlgShape(in, s.settings);
        if (!shape) {
            if (firstShape && reading().plg.endedBeforeObject)
                warn(WarningKind::SHORT_FILE, s.place, s.tokens[0], ": '", f.shownName,
                     "' holds no object");
            break;
        }
        Segment* segment = createSegment(shape);
        if (!segment) {
            releasePlgShape(shape); // nothing refers to it
            result = ERROR_NO_MEMORY;
            break;
        }
        segment->surfaceMap = named               ? named
                              : shape->surfaceMap ? shape->surfaceMap
                                                  : scene().surfaces.currentSurfaceMap;
        keepSurfaceMap(segment->surfaceMap);
        if (warningsOn() && !colorsWarned)
            colorsWarned = warnColorsOutsideMap(s, *shape, segment->surfaceMap, f.shownName);
        // Attached first: a placement given before an attachment would be lost.
        Segment* parent = nullptr;
        if (attach) {
            parent = findSegment(parentName);
            if (!parent && firstShape)
                warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no segment named '",
                     parentName, "', the objects stay roots");
            attachSegment(segment, parent);
        }
        if (placed && parent == placedParent) {
            shareSegmentLocal(segment, placed);
        } else {
            rotateSegmentYXZ(segment, rx, ry, rz);
            setSegmentPosition(segment, x, y, z);
            placed = segment;
            placedParent = parent;
        }
        if (split.hasRest) setSegmentName(segment, split.name);
        firstShape = false;
    }
    return result;
}

int handlePolyobj(const Statement& s) { return buildPolyobj(s, 1); }

int handlePolyobj2(const Statement& s) { return buildPolyobj(s, 2); }

int handleSegment(const Statement& s) {
    const char* first = s.argument(1);
    if (!first) return 0;
    Segment* segment = createSegment(nullptr);
    if (!segment) return ERROR_NO_MEMORY;
    const NameSplit split = splitAtEquals(first);
    // The parent is looked up before the new Segment has its name.
    if (split.hasRest) {
        if (Segment* parent = findSegment(split.rest))
            attachSegment(segment, parent);
        else
            warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no segment named '",
                 split.rest, "', '", split.name, "' stays a root");
    }
    setSegmentName(segment, split.name);
    rotateByArguments(segment, s, 2);
    positionByArguments(segment, s, 5);
    return 0;
}

int handleAttach(const Statement& s) {
    if (!s.has(2)) {
        warn(WarningKind::MISSING_ARGUMENT, s.place, s.tokens[0],
             ": missing the parent, nothing is attached");
        return 0;
    }
    Segment* child = findNamedSegment(s, 1, "nothing is attached");
    Segment* parent = findNamedSegment(s, 2, "nothing is attached");
    if (child && parent) attachSegment(child, parent);
    return 0;
}

int handleDetach(const Statement& s) {
    if (Segment* segment = findNamedSegment(s, 1, "nothing is detached")) detachSegment(segment);
    return 0;
}

int handlePosition(const Statement& s) {
    if (Segment* segment = findNamedSegment(s, 1, "nothing is moved")) {
        s.warnMissing(2, {"x", "y", "z"}, "taken as 0");
        positionByArguments(segment, s, 2);
    }
    return 0;
}

int handleRotate(const Statement& s) {
    Segment* segment = findNamedSegment(s, 1, "nothing is turned");
    if (!segment) return 0;
    s.warnMissing(2, {"rx", "ry", "rz"}, "taken as 0");
    // The new rotation replaces the old one; the position stays.
    resetSegmentRotation(segment);
    rotateByArguments(segment, s, 2);
    return 0;
}
