/*
 * Makes, finds and releases the Surfaces that 16-bit colour codes decode to, and the SurfaceMaps
 * that turn colour indices into Surfaces. Records come from pools in the scene's one SurfaceState
 * and are linked into its lists until released. Two lifetimes run side by side. Surfaces and maps
 * of loads are shared and counted by users: useCodeSurface comes first, useLoadMap takes over the
 * users it gave, and dropLoadMap gives them back. Maps bound to names live until no name,
 * current-map pointer or Segment mark holds them, which is checked when a binding is hidden or the
 * current map changes.
 */
#include "scene/surface.h"

#include <algorithm>
#include <cstdint>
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

// Overwrites the whole record, links included, so s must not be in allSurfaces already: its
// neighbours would go on pointing at it.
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

// Splits the code by nibbles: 0x1A05 gives type 1, hue 10, value 5.
Surface* decodeColorCode(ColorCode code, Surface* s) {
    if (!s) return nullptr;
    s->code = code;
    s->decoded = true;
    s->value = static_cast<std::uint8_t>(code & 0xFF);
    s->type = static_cast<std::uint8_t>((code >> 12) & 0xF);
    s->hue = static_cast<std::uint8_t>((code >> 8) & 0xF);
    // Type 0 keeps no hue: a nonzero hue nibble reduces the value to bits 4-7, so 0x0A53 gives hue
    // 0, value 5, while 0x0053 keeps value 0x53.
    if (s->type == 0 && s->hue != 0) {
        s->hue = 0;
        s->value = static_cast<std::uint8_t>((code >> 4) & 0xF);
    }
    // Type 5 divides the low byte: 0x5A37 gives value 0x30 and subValue 7.
    if (s->type == 5) {
        s->subValue = static_cast<std::uint8_t>(code & 0x0F);
        s->value = static_cast<std::uint8_t>(code & 0xF0);
    }
    return s;
}

SurfaceMap* createSurfaceMap(long entryCount) {
    // The upper bound keeps the cast to the 32-bit entryCount exact.
    if (entryCount < 1 || entryCount > 0x7FFFFFFF) return nullptr;
    SurfaceMap* map = surfaces().mapPool.create();
    if (!map) return nullptr;
    // The map is in no list yet, so on failure it goes straight back to the pool without
    // unlinking.
    if (!tryResize(map->entries, static_cast<std::size_t>(entryCount), nullptr)) {
        surfaces().mapPool.release(map);
        return nullptr;
    }
    map->entryCount = static_cast<std::int32_t>(entryCount);
    linkAtHead(surfaces().allSurfaceMaps, map);
    return map;
}

// Leaves entries empty, which is how mapEntry and setMapEntry tell a map that works from fill and
// setEntries.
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
    // A binary search, so setEntries must stay sorted by index with no index twice.
    return std::lower_bound(map.setEntries.begin(), map.setEntries.end(), index,
                            [](const auto& entry, std::int32_t i) { return entry.first < i; });
}

} // namespace

const Surface* mapEntry(const SurfaceMap* map, std::int32_t colorIndex) {
    if (!map || colorIndex < 0 || colorIndex >= map->entryCount) return nullptr;
    const auto i = static_cast<std::size_t>(colorIndex);
    if (!map->entries.empty()) return i < map->entries.size() ? map->entries[i] : nullptr;
    const auto it = setEntryAt(*map, colorIndex);
    // An entry set to nullptr gives nullptr, not fill: only indices absent from setEntries fall
    // back to it.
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
        // setEntryAt gives a read-only iterator, so the entry is reached again by its offset.
        map->setEntries[static_cast<std::size_t>(it - map->setEntries.begin())].second = surface;
        return true;
    }
    // Kept as an offset because an insertion that reallocates would invalidate the iterator.
    const auto at = it - map->setEntries.begin();
    // With 256 entries the limit is 64: the 63rd set entry is still inserted, the 64th builds the
    // table. A map of fewer than 8 entries gets its table at the first one.
    if (map->setEntries.size() + 1 < static_cast<std::size_t>(map->entryCount) / 4) {
        return tryGrow(map->setEntries.size() == map->setEntries.capacity(), [&] {
            map->setEntries.insert(map->setEntries.begin() + at, {index, surface});
        });
    }
    // As many set entries as a quarter of the map: the whole table costs no
    // more than they do.
    std::vector<Surface*> table;
    // Built aside, so a failure leaves the map as it was.
    if (!tryResize(table, static_cast<std::size_t>(map->entryCount), map->fill)) return false;
    for (const auto& [i, s] : map->setEntries) table[static_cast<std::size_t>(i)] = s;
    table[static_cast<std::size_t>(index)] = surface;
    map->entries = std::move(table);
    map->setEntries = {};
    return true;
}

Surface* useCodeSurface(ColorCode code) {
    // Pages go by the raw code, so 0x0A53 and 0x0A5F have separate Surfaces although both decode
    // to type 0, value 5.
    std::vector<Surface*>& page = surfaces().codeSurfaces[code >> 8];
    if (page.empty() && !tryResize(page, 256, nullptr)) return nullptr;
    Surface*& shared = page[code & 0xFF];
    if (!shared) {
        Surface scratch{};
        (void)decodeColorCode(code, &scratch); // fills scratch, and returns it
        // Starts with no users; the count below gives the first caller its one. On failure the
        // slot stays null, and a later call can try again.
        Surface* const s = createSurface(0);
        if (!s) return nullptr;
        // As a load matches colours, on type, hue and value alone: subValue
        // stays 0.
        s->type = scratch.type;
        s->hue = scratch.hue;
        s->value = scratch.value;
        s->code = code;
        s->decoded = true;
        shared = s;
    }
    ++shared->users;
    return shared;
}

void dropCodeSurface(Surface* s) {
    if (!s || s->users == 0 || --s->users > 0) return;
    // Clears the slot that the stored code leads to before the release, or the next useCodeSurface
    // would hand out a released record.
    surfaces().codeSurfaces[s->code >> 8][s->code & 0xFF] = nullptr;
    releaseSurface(s);
}

namespace {

using SharedMapSlot = SurfaceState::SharedMapSlot;

// Hashes the addresses in order, not the colours. That suffices because a code keeps the same
// Surface for as long as it has users.
std::uint64_t entriesHash(std::span<Surface* const> entries) {
    std::uint64_t h = 0x9E3779B97F4A7C15u ^ entries.size();
    for (const Surface* s : entries) {
        h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(s));
        h *= 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    return h;
}

bool sameEntries(const SurfaceMap& map, std::span<Surface* const> entries) {
    return map.entries.size() == entries.size() &&
           std::equal(entries.begin(), entries.end(), map.entries.begin());
}

// The slot of the shared map with these entries, or the free slot where it
// would go; the table must have a free slot.
std::size_t sharedMapSlot(const std::vector<SharedMapSlot>& slots, std::uint64_t hash,
                          std::span<Surface* const> entries) {
    // The mask works only for a power of two, which growSharedMaps keeps by starting at 16 and
    // doubling.
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const SharedMapSlot& slot = slots[i];
        if (!slot.map || (slot.hash == hash && sameEntries(*slot.map, entries))) return i;
    }
}

// Doubles the table of shared maps; false when storage runs out.
bool growSharedMaps(SurfaceState& state) {
    // Each map is placed anew because its home slot depends on the table's size.
    std::vector<SharedMapSlot> grown;
    if (!tryResize(grown, std::max<std::size_t>(16, state.sharedMaps.size() * 2))) return false;
    for (const SharedMapSlot& slot : state.sharedMaps)
        if (slot.map) grown[sharedMapSlot(grown, slot.hash, slot.map->entries)] = slot;
    state.sharedMaps = std::move(grown);
    return true;
}

// Takes map out of the table, when it is there; the slots after it that
// probed past it move up, so no look-up has to pass a gap.
void forgetSharedMap(SurfaceState& state, SurfaceMap* map) {
    std::vector<SharedMapSlot>& slots = state.sharedMaps;
    if (slots.empty()) return;
    const std::size_t mask = slots.size() - 1;
    // Finds the map by its entries, so they must still be in place when this is called.
    std::size_t i = sharedMapSlot(slots, entriesHash(map->entries), map->entries);
    if (slots[i].map != map) return; // a map that found no room in the table
    // Example: homes 5, 5, 6 sit in slots 5, 6, 7. Removing the first moves the second to 5 and
    // the third to 6, then clears 7. An entry already between the gap and its own slot by home
    // stays, since its probe never crosses the gap.
    for (std::size_t j = (i + 1) & mask; slots[j].map; j = (j + 1) & mask) {
        const std::size_t home = slots[j].hash & mask;
        // Slot j may fill the gap at i when its home is not in (i, j].
        const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
        if (between) continue;
        slots[i] = slots[j];
        i = j;
    }
    slots[i] = SharedMapSlot{};
    --state.sharedMapCount;
}

} // namespace

// The caller must hold one user for each element, repeated Surfaces included, since dropLoadMap
// later drops one per element.
SurfaceMap* useLoadMap(std::span<Surface* const> entries) {
    if (entries.empty()) return nullptr;
    SurfaceState& state = surfaces();
    const std::uint64_t hash = entriesHash(entries);
    if (!state.sharedMaps.empty()) {
        if (SurfaceMap* const made =
                state.sharedMaps[sharedMapSlot(state.sharedMaps, hash, entries)].map) {
            ++made->users;
            for (Surface* s : entries) dropCodeSurface(s); // the map holds them already
            return made;
        }
    }
    SurfaceMap* const map = createSurfaceMap(static_cast<long>(entries.size()));
    if (!map) return nullptr;
    std::copy(entries.begin(), entries.end(), map->entries.begin());
    map->users = 1;
    // A map that finds no room in the table is not shared.
    if ((state.sharedMapCount + 1) * 2 > state.sharedMaps.size()) (void)growSharedMaps(state);
    if ((state.sharedMapCount + 1) * 4 <= state.sharedMaps.size() * 3) {
        // Looked up afresh, since growth may have moved every slot.
        state.sharedMaps[sharedMapSlot(state.sharedMaps, hash, entries)] = SharedMapSlot{hash, map};
        ++state.sharedMapCount;
    }
    return map;
}

void dropLoadMap(SurfaceMap* map) {
    if (!map || map->users == 0 || --map->users > 0) return;
    // Must precede the move of the entries, by which the map is found in the table.
    forgetSharedMap(surfaces(), map);
    // Taken out first because the record goes back to the pool before the Surfaces are dropped.
    const std::vector<Surface*> held = std::move(map->entries);
    releaseSurfaceMap(map);
    for (Surface* s : held) dropCodeSurface(s);
}

void releaseSurface(Surface* s) {
    // The default Surface is a member of the state, neither linked nor from the pool.
    if (!s || s == &surfaces().defaultSurface) return;
    unlinkFrom(surfaces().allSurfaces, s);
    surfaces().surfacePool.release(s);
}

void releaseSurfaceMap(SurfaceMap* map) {
    if (!map) return;
    // Keeps currentSurfaceMap from pointing at a released record.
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
    // A Surface keeps the first def that names it, whereas defIndex below gives each name its
    // newest Surface.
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
        // Not linked or indexed yet, so returning it to the pool is enough.
        surfaces().namedMapPool.release(named);
        return false;
    }
    NamedSurfaceMap* const hidden = *slot;
    named->map = map;
    *slot = named;
    linkAtHead(surfaces().namedSurfaceMaps, named);
    // Counted before the hidden binding is dropped: binding a name again to the same map goes from
    // 1 to 2 and back, never through 0, which could release it.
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
    // Changed before the check, which would otherwise still see the previous map as current and
    // keep it.
    surfaces().currentSurfaceMap = map;
    if (previous != map) releaseIfUnreachable(previous);
}

void keepSurfaceMap(SurfaceMap* map) {
    // Nothing here clears the mark, so releaseIfUnreachable passes this map over from now on.
    if (map) map->onSegment = true;
}
