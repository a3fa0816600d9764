// surfacedef, surfacemap, surface and usemap: named colours and SurfaceMaps.
#include "readers/numbers.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/sceneState.h"
#include "scene/surface.h"

namespace {

// The largest map that can be made. Every object that uses a map writes a
// material for each of its entries, so a short statement asking for a huge
// map would cost memory and output out of all proportion to it; real maps
// hold a few dozen colours.
constexpr long MAX_SURFACE_MAP_ENTRIES = 1024;

} // namespace

int handleSurfacedef(const Statement& s) {
    // Surfaces live until the end of the run in the registry's own pool.
    Surface* surface = createSurface(0);
    if (!surface) return ERROR_NO_MEMORY;
    // A missing ColorCode is 0.
    s.warnMissing(2, {"colour code"}, "taken as 0");
    decodeColorCode(static_cast<ColorCode>(s.integerArgument(2, 0) & 0xFFFF), surface);
    if (!addSurfaceDef(s.argument(1), surface)) return ERROR_NO_MEMORY;
    return 0;
}

int handleSurfacemap(const Statement& s) {
    long size = s.decimalArgument(2, 10);
    if (size > MAX_SURFACE_MAP_ENTRIES) {
        warn(WarningKind::BOUND, s.place, s.tokens[0], ": ", size, " entries, more than ",
             MAX_SURFACE_MAP_ENTRIES, ": the map holds ", MAX_SURFACE_MAP_ENTRIES);
        size = MAX_SURFACE_MAP_ENTRIES;
    }
    if (size < 1)
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0], ": ", size,
             " entries, no map is made and none is current");
    SurfaceMap* map = createFilledSurfaceMap(size, &scene().surfaces.defaultSurface);
    // The map that was current stays while its name or a Segment reaches it.
    setCurrentSurfaceMap(map);
    if (!map) return size < 1 ? ERROR_NO_RECORD : ERROR_NO_MEMORY;
    if (!addNamedSurfaceMap(s.argument(1), map)) return ERROR_NO_MEMORY;
    return 0;
}

int handleSurface(const Statement& s) {
    SurfaceMap* map = scene().surfaces.currentSurfaceMap;
    const long index = s.decimalArgument(1, 0);
    if (!map) {
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0],
             ": no surface map is current, nothing is set");
        return 0;
    }
    if (index < 0 || index >= map->entryCount) {
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0], ": entry ", index,
             " is outside the current map of ", map->entryCount, " entries, nothing is set");
        return 0;
    }
    if (!s.has(2)) {
        warn(WarningKind::MISSING_ARGUMENT, s.place, s.tokens[0],
             ": missing the surface name, nothing is set");
        return 0;
    }
    Surface* surface = findSurfaceDef(s.argument(2));
    if (!surface)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no surface named '", s.argument(2),
             "', the entry takes the default colour");
    if (!setMapEntry(map, static_cast<std::int32_t>(index),
                     surface ? surface : &scene().surfaces.defaultSurface))
        return ERROR_NO_MEMORY;
    return 0;
}

int handleUsemap(const Statement& s) {
    SurfaceMap* const map = findSurfaceMap(s.argument(1));
    setCurrentSurfaceMap(map);
    if (!map)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no surface map named '",
             s.argument(1), "', no map is current");
    return 0;
}
