/*
 * Keeps Surfaces and SurfaceMaps in newest-first lists and finds them by lower-cased name through
 * two indexes. When a SurfaceMap loses a name or its place as the current map, the new reference
 * is recorded first, and releaseIfUnreachable then frees the map if nothing else holds it. Pools,
 * lists and indexes point into each other, so they are reset together.
 */
#include "scene/surface.h"

#include <string>
#include <unordered_map>

#include "scene/pool.h"
#include "scene/text.h"

namespace {

// The value defaultSurface starts with and each reset restores.
constexpr Surface DEFAULT_SURFACE{0, 15, 128, 0, nullptr, nullptr};

struct SurfacePools {
    Pool<Surface> surfaces;
    Pool<SurfaceMap> maps;
    Pool<SurfaceDef> defs;
    Pool<NamedSurfaceMap> namedMaps;
    // The newest binding of each lower-case name: the first one that a walk
    // of the newest-first lists would meet.
    std::unordered_map<std::string, Surface*> defIndex;
    std::unordered_map<std::string, NamedSurfaceMap*> mapIndex;
};
SurfacePools pools;

// Releases map when no name finds it, it is not current and no Segment
// colours through it: then no statement can reach it again, and it is
// never written.
void releaseIfUnreachable(SurfaceMap* map) {
    if (!map || map->bindings > 0 || map->onSegment || map == surfaceState.currentSurfaceMap)
        return;
    releaseSurfaceMap(map);
}

} // namespace

SurfaceState surfaceState{};
constinit Surface defaultSurface = DEFAULT_SURFACE;

void resetSurfaces() {
    pools = SurfacePools{};
    surfaceState = SurfaceState{};
    defaultSurface = DEFAULT_SURFACE;
}

// s must not be in allSurfaces already: the assignment wipes its links, which would cut the list.
Surface* initSurface(Surface* s) {
    if (!s) return nullptr;
    *s = Surface{};
    linkAtHead(surfaceState.allSurfaces, s);
    return s;
}

Surface* createSurface(std::uint8_t hue) {
    Surface* s = initSurface(pools.surfaces.create());
    if (s) s->hue = hue;
    return s;
}

Surface* decodeColorCode(ColorCode code, Surface* s) {
    if (!s) return nullptr;
    s->value = static_cast<std::uint8_t>(code & 0xFF);
    s->type = static_cast<std::uint8_t>((code >> 12) & 0xF);
    s->hue = static_cast<std::uint8_t>((code >> 8) & 0xF);
    // Type 0 with a hue takes its value from bits 4-7 alone: 0x0123 gives hue 0 and value 2, while
    // 0x0023 keeps value 35.
    if (s->type == 0 && s->hue != 0) {
        s->hue = 0;
        s->value = static_cast<std::uint8_t>((code >> 4) & 0xF);
    }
    // Type 5 splits the low byte: 0x5A37 gives value 48 and subValue 7.
    if (s->type == 5) {
        s->subValue = static_cast<std::uint8_t>(code & 0x0F);
        s->value = static_cast<std::uint8_t>(code & 0xF0);
    }
    return s;
}

SurfaceMap* createSurfaceMap(long entryCount) {
    if (entryCount < 1 || entryCount > 0x7FFFFFFF) return nullptr;
    SurfaceMap* map = pools.maps.create();
    if (!map) return nullptr;
    if (!tryResize(map->entries, static_cast<std::size_t>(entryCount), nullptr)) {
        pools.maps.release(map);
        return nullptr;
    }
    map->entryCount = static_cast<std::int32_t>(entryCount);
    linkAtHead(surfaceState.allSurfaceMaps, map);
    return map;
}

void releaseSurface(Surface* s) {
    if (!s || s == &defaultSurface) return;
    unlinkFrom(surfaceState.allSurfaces, s);
    pools.surfaces.release(s);
}

void releaseSurfaceMap(SurfaceMap* map) {
    if (!map) return;
    // The current map is cleared here, but names are not: a map still bound would leave
    // findSurfaceMap a dangling pointer.
    if (surfaceState.currentSurfaceMap == map) surfaceState.currentSurfaceMap = nullptr;
    unlinkFrom(surfaceState.allSurfaceMaps, map);
    pools.maps.release(map);
}

Surface* findSurfaceDef(std::string_view name) {
    const auto it = pools.defIndex.find(lowerAscii(name));
    return it == pools.defIndex.end() ? nullptr : it->second;
}

// A name bound to no map gives nullptr, just as an unknown name does.
SurfaceMap* findSurfaceMap(std::string_view name) {
    const auto it = pools.mapIndex.find(lowerAscii(name));
    return it == pools.mapIndex.end() ? nullptr : it->second->map;
}

bool addSurfaceDef(std::string_view name, Surface* surface) {
    SurfaceDef* def = pools.defs.create();
    if (!def) return false;
    def->name.assign(name);
    def->surface = surface;
    def->next = surfaceState.surfaceDefs;
    surfaceState.surfaceDefs = def;
    pools.defIndex[lowerAscii(name)] = surface;
    return true;
}

bool addNamedSurfaceMap(std::string_view name, SurfaceMap* map) {
    NamedSurfaceMap* named = pools.namedMaps.create();
    if (!named) return false;
    NamedSurfaceMap** slot = nullptr;
    // Both steps that need storage come before any list or count changes, so a failure only has to
    // give the record back. A new name gets a null slot, which means that nothing is hidden.
    if (!tryGrow(false, [&] {
            named->name.assign(name);
            slot = &pools.mapIndex[lowerAscii(name)];
        })) {
        pools.namedMaps.release(named);
        return false;
    }
    NamedSurfaceMap* const hidden = *slot;
    named->map = map;
    *slot = named;
    linkAtHead(surfaceState.namedSurfaceMaps, named);
    // Counted before the hidden binding is dropped: binding a name again to its own map takes
    // bindings from 1 to 2 and back to 1. The other order would pass through 0 and could release
    // the map in use.
    if (map) ++map->bindings;
    // No name finds the hidden binding again.
    if (hidden) {
        SurfaceMap* const hiddenMap = hidden->map;
        unlinkFrom(surfaceState.namedSurfaceMaps, hidden);
        pools.namedMaps.release(hidden);
        if (hiddenMap) {
            --hiddenMap->bindings;
            releaseIfUnreachable(hiddenMap);
        }
    }
    return true;
}

void setCurrentSurfaceMap(SurfaceMap* map) {
    SurfaceMap* const previous = surfaceState.currentSurfaceMap;
    // Has to change before the test below, which spares whatever map is current.
    surfaceState.currentSurfaceMap = map;
    if (previous != map) releaseIfUnreachable(previous);
}

void keepSurfaceMap(SurfaceMap* map) {
    if (map) map->onSegment = true;
}
