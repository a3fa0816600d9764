#include "scene/surface.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "scene/pool.h"
#include "scene/sceneState.h"
#include "scene/text.h"

namespace {

SurfaceState& surfaces() { return scene().surfaces; }

// Releases map when no name finds it, it is not current and no Segment
// colours through it: then no statement can reach it again, and it is
// never written.
void releaseIfUnreachable(SurfaceMap* map) {
    if (!map || map->bindings > 0 || map->onSegment || map == surfaces().currentSurfaceMap) return;
    releaseSurfaceMap(map);
}

} // namespace

Surface* initSurface(Surface* s) {
    if (!s) return nullptr;
    *s = Surface{};
    linkAtHead(surfaces().allSurfaces, s);
    return s;
}

Surface* createSurface(std::uint8_t hue) {
    Surface* s = initSurface(surfaces().surfacePool.create());
    if (s) s->hue = hue;
    return s;
}

Surface* decodeColorCode(ColorCode code, Surface* s) {
    if (!s) return nullptr;
    s->code = code;
    s->decoded = true;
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
    SurfaceMap* map = surfaces().mapPool.create();
    if (!map) return nullptr;
    if (!tryResize(map->entries, static_cast<std::size_t>(entryCount), nullptr)) {
        surfaces().mapPool.release(map);
        return nullptr;
    }
    map->entryCount = static_cast<std::int32_t>(entryCount);
    linkAtHead(surfaces().allSurfaceMaps, map);
    return map;
}

SurfaceMap* createFilledSurfaceMap(long entryCount, Surface* fill) {
    if (entryCount < 1 || entryCount > 0x7FFFFFFF) return nullptr;
    SurfaceMap* map = surfaces().mapPool.create();
    if (!map) return nullptr;
    map->entryCount = static_cast<std::int32_t>(entryCount);
    map->fill = fill;
    linkAtHead(surfaces().allSurfaceMaps, map);
    return map;
}

namespace {

// The first set entry at index or after it.
auto setEntryAt(const SurfaceMap& map, std::int32_t index) {
    return std::lower_bound(map.setEntries.begin(), map.setEntries.end(), index,
                            [](const auto& entry, std::int32_t i) { return entry.first < i; });
}

} // namespace

const Surface* mapEntry(const SurfaceMap* map, std::int32_t colorIndex) {
    if (!map || colorIndex < 0 || colorIndex >= map->entryCount) return nullptr;
    const auto i = static_cast<std::size_t>(colorIndex);
    if (!map->entries.empty()) return i < map->entries.size() ? map->entries[i] : nullptr;
    const auto it = setEntryAt(*map, colorIndex);
    return it != map->setEntries.end() && it->first == colorIndex ? it->second : map->fill;
}

bool setMapEntry(SurfaceMap* map, std::int32_t index, Surface* surface) {
    if (!map || index < 0 || index >= map->entryCount) return false;
    if (!map->entries.empty()) {
        map->entries[static_cast<std::size_t>(index)] = surface;
        return true;
    }
    const auto it = setEntryAt(*map, index);
    if (it != map->setEntries.end() && it->first == index) {
        map->setEntries[static_cast<std::size_t>(it - map->setEntries.begin())].second = surface;
        return true;
    }
    const auto at = it - map->setEntries.begin();
    if (map->setEntries.size() + 1 < static_cast<std::size_t>(map->entryCount) / 4) {
        return tryGrow(map->setEntries.size() == map->setEntries.capacity(), [&] {
            map->setEntries.insert(map->setEntries.begin() + at, {index, surface});
        });
    }
    // As many set entries as a quarter of the map: the whole table costs no
    // more than they do.
    std::vector<Surface*> table;
    if (!tryResize(table, static_cast<std::size_t>(map->entryCount), map->fill)) return false;
    for (const auto& [i, s] : map->setEntries) table[static_cast<std::size_t>(i)] = s;
    table[static_cast<std::size_t>(index)] = surface;
    map->entries = std::move(table);
    map->setEntries = {};
    return true;
}

void releaseSurface(Surface* s) {
    if (!s || s == &surfaces().defaultSurface) return;
    unlinkFrom(surfaces().allSurfaces, s);
    surfaces().surfacePool.release(s);
}

void releaseSurfaceMap(SurfaceMap* map) {
    if (!map) return;
    if (surfaces().currentSurfaceMap == map) surfaces().currentSurfaceMap = nullptr;
    unlinkFrom(surfaces().allSurfaceMaps, map);
    surfaces().mapPool.release(map);
}

Surface* findSurfaceDef(std::string_view name) {
    const auto it = surfaces().defIndex.find(lowerAscii(name));
    return it == surfaces().defIndex.end() ? nullptr : it->second;
}

SurfaceMap* findSurfaceMap(std::string_view name) {
    const auto it = surfaces().mapIndex.find(lowerAscii(name));
    return it == surfaces().mapIndex.end() ? nullptr : it->second->map;
}

bool addSurfaceDef(std::string_view name, Surface* surface) {
    SurfaceDef* def = surfaces().defPool.create();
    if (!def) return false;
    def->name.assign(name);
    def->surface = surface;
    if (surface && !surface->def) surface->def = def;
    def->next = surfaces().surfaceDefs;
    surfaces().surfaceDefs = def;
    surfaces().defIndex[lowerAscii(name)] = surface;
    return true;
}

bool addNamedSurfaceMap(std::string_view name, SurfaceMap* map) {
    NamedSurfaceMap* named = surfaces().namedMapPool.create();
    if (!named) return false;
    NamedSurfaceMap** slot = nullptr;
    if (!tryGrow(false, [&] {
            named->name.assign(name);
            slot = &surfaces().mapIndex[lowerAscii(name)];
        })) {
        surfaces().namedMapPool.release(named);
        return false;
    }
    NamedSurfaceMap* const hidden = *slot;
    named->map = map;
    *slot = named;
    linkAtHead(surfaces().namedSurfaceMaps, named);
    if (map) ++map->bindings;
    // No name finds the hidden binding again.
    if (hidden) {
        SurfaceMap* const hiddenMap = hidden->map;
        unlinkFrom(surfaces().namedSurfaceMaps, hidden);
        surfaces().namedMapPool.release(hidden);
        if (hiddenMap) {
            --hiddenMap->bindings;
            releaseIfUnreachable(hiddenMap);
        }
    }
    return true;
}

void setCurrentSurfaceMap(SurfaceMap* map) {
    SurfaceMap* const previous = surfaces().currentSurfaceMap;
    surfaces().currentSurfaceMap = map;
    if (previous != map) releaseIfUnreachable(previous);
}

void keepSurfaceMap(SurfaceMap* map) {
    if (map) map->onSegment = true;
}
