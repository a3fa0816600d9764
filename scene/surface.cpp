#include "scene/surface.h"

#include <string>
#include <unordered_map>

#include "scene/pool.h"
#include "scene/text.h"

namespace {

// The value defaultSurface starts with and each reset restores.
constexpr Surface DEFAULT_SURFACE{0, 15, 128, 0, nullptr};

struct SurfacePools {
    Pool<Surface> surfaces;
    Pool<SurfaceMap> maps;
    Pool<SurfaceDef> defs;
    Pool<NamedSurfaceMap> namedMaps;
    // The newest binding of each lower-case name: the first one that a walk
    // of the newest-first lists would meet.
    std::unordered_map<std::string, Surface*> defIndex;
    std::unordered_map<std::string, SurfaceMap*> mapIndex;
};
SurfacePools pools;

} // namespace

SurfaceState surfaceState{};
constinit Surface defaultSurface = DEFAULT_SURFACE;

void resetSurfaces() {
    pools = SurfacePools{};
    surfaceState = SurfaceState{};
    defaultSurface = DEFAULT_SURFACE;
}

Surface* initSurface(Surface* s) {
    if (!s) return nullptr;
    *s = Surface{};
    s->next = surfaceState.allSurfaces;
    surfaceState.allSurfaces = s;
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
    if (s->type == 0 && s->hue != 0) {
        s->hue = 0;
        s->value = static_cast<std::uint8_t>((code >> 4) & 0xF);
    }
    if (s->type == 5) {
        s->subValue = static_cast<std::uint8_t>(code & 0x0F);
        s->value = static_cast<std::uint8_t>(code & 0xF0);
    }
    return s;
}

SurfaceMap* createSurfaceMap(long entryCount) {
    if (entryCount < 1 || entryCount > 0x7FFFFFFF) return nullptr;
    SurfaceMap* map = pools.maps.create();
    if (!map || !tryResize(map->entries, static_cast<std::size_t>(entryCount), nullptr))
        return nullptr;
    map->entryCount = static_cast<std::int32_t>(entryCount);
    map->next = surfaceState.allSurfaceMaps;
    surfaceState.allSurfaceMaps = map;
    return map;
}

Surface* findSurfaceDef(std::string_view name) {
    const auto it = pools.defIndex.find(lowerAscii(name));
    return it == pools.defIndex.end() ? nullptr : it->second;
}

SurfaceMap* findSurfaceMap(std::string_view name) {
    const auto it = pools.mapIndex.find(lowerAscii(name));
    return it == pools.mapIndex.end() ? nullptr : it->second;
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
    named->name.assign(name);
    named->map = map;
    named->next = surfaceState.namedSurfaceMaps;
    surfaceState.namedSurfaceMaps = named;
    pools.mapIndex[lowerAscii(name)] = map;
    return true;
}
