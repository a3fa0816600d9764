#pragma once
// Colour codes, Surfaces, named Surfaces and SurfaceMaps.
//
// A ColorCode packs a surface type (bits 12-15), a hue (bits 8-11) and a
// brightness value (bits 0-7) into 16 bits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/pool.h"

using ColorCode = std::uint16_t;

inline constexpr std::uint8_t SURFACE_SHADED = 1;
inline constexpr std::uint8_t SURFACE_METAL = 2;
inline constexpr std::uint8_t SURFACE_GLASS = 3;

struct SurfaceDef;

struct Surface {
    std::uint8_t type = 1;
    std::uint8_t hue = 0;
    std::uint8_t value = 128;
    std::uint8_t subValue = 0;
    Surface* next = nullptr;     // link in allSurfaces
    Surface* previous = nullptr; // bookkeeping beside allSurfaces, for unlinking without a walk
    // What made it, for the names of the materials written from it: the
    // colour code decoded into it (whole: decoding drops bits of some), and
    // the surfacedef that names it, if one does.
    ColorCode code = 0;
    bool decoded = false; // made from a colour code (the default entry is not)
    // The Surface of a PLG colour, which nothing changes once it is made,
    // is shared by every load that meets its code: this many loads and maps
    // of loads hold it. 0 for every other Surface.
    std::uint32_t users = 0;
    const SurfaceDef* def = nullptr;
};

struct SurfaceMap {
    std::int32_t entryCount = 0;
    // The map of a PLG load, which no statement can change, is shared by
    // every load whose colours are the same: this many Shapes hold it. 0
    // for every other map.
    std::uint32_t users = 0;
    // Entry i colours colorIndex i; nullptr is empty. The map of a PLG
    // object or polyobj holds the whole table in `entries`. The map of a
    // surfacemap statement starts without one: every entry is `fill` but
    // those that surface statements set, kept in `setEntries` in index
    // order, until they are a quarter of the map and the whole table costs
    // no more than they do. So a map costs what its statements hold, not
    // what it claims.
    std::vector<Surface*> entries;
    Surface* fill = nullptr;
    std::vector<std::pair<std::int32_t, Surface*>> setEntries;
    SurfaceMap* next = nullptr; // link in allSurfaceMaps

    // Bookkeeping beside the list: what may still reach a map of a
    // surfacemap statement. Once no name finds it, it is not current and no
    // Segment colours through it, no statement can reach it again, and it
    // is released. (The map of a Shape goes with its Shape.)
    SurfaceMap* previous = nullptr;
    std::int32_t bindings = 0; // names that findSurfaceMap gives this map for
    bool onSegment = false;    // some Segment colours through it: kept to the end
};

struct SurfaceDef {
    std::string name;
    Surface* surface = nullptr;
    SurfaceDef* next = nullptr;
};

struct NamedSurfaceMap {
    std::string name;
    SurfaceMap* map = nullptr;
    NamedSurfaceMap* next = nullptr;
    NamedSurfaceMap* previous = nullptr; // bookkeeping, for unlinking without a walk
};

// The Surfaces and SurfaceMaps of a scene, the names that find them, and
// their storage.
struct SurfaceState {
    Surface* allSurfaces = nullptr;              // newest first
    SurfaceMap* allSurfaceMaps = nullptr;        // newest first
    SurfaceDef* surfaceDefs = nullptr;           // newest first
    NamedSurfaceMap* namedSurfaceMaps = nullptr; // bindings that names find, newest first
    SurfaceMap* currentSurfaceMap = nullptr;     // set through setCurrentSurfaceMap
    // The entries of a surfacemap statement's map that no surface statement
    // sets: type 0, hue 15, value 128; in no list.
    Surface defaultSurface{0, 15, 128, 0, nullptr, nullptr};
    Pool<Surface> surfacePool;
    Pool<SurfaceMap> mapPool;
    Pool<SurfaceDef> defPool;
    Pool<NamedSurfaceMap> namedMapPool;
    // The newest binding of each lower-case name: the first one that a walk
    // of the newest-first lists would meet.
    std::unordered_map<std::string, Surface*> defIndex;
    std::unordered_map<std::string, NamedSurfaceMap*> mapIndex;
    // The shared Surfaces of PLG colours by code: page code >> 8, entry
    // code & 0xFF; a page is made when a code of it is first met.
    std::array<std::vector<Surface*>, 256> codeSurfaces;
    // The shared maps of PLG loads by their entries: an open table (linear
    // probing) that grows when half full; a null map is a free slot.
    struct SharedMapSlot {
        std::uint64_t hash = 0;
        SurfaceMap* map = nullptr;
    };
    std::vector<SharedMapSlot> sharedMaps;
    std::size_t sharedMapCount = 0;
};

// Gives s the defaults of a new Surface and enters it at the head of allSurfaces.
Surface* initSurface(Surface* s);
[[nodiscard]] Surface* createSurface(std::uint8_t hue);
// Decodes a code into s (nullptr gives nullptr); subValue changes only for type 5.
Surface* decodeColorCode(ColorCode code, Surface* s);
// A map of entryCount empty entries, or nullptr (always for a count below 1).
[[nodiscard]] SurfaceMap* createSurfaceMap(long entryCount);
// A map of entryCount entries that are all fill, without a table; nullptr
// as createSurfaceMap.
[[nodiscard]] SurfaceMap* createFilledSurfaceMap(long entryCount, Surface* fill);
// The Surface that colours colorIndex, or nullptr when the map (or none)
// has none there.
[[nodiscard]] const Surface* mapEntry(const SurfaceMap* map, std::int32_t colorIndex);
// Sets entry index, which lies inside the map; false when storage runs out
// (the entry is then as it was).
bool setMapEntry(SurfaceMap* map, std::int32_t index, Surface* surface);
[[nodiscard]] Surface* findSurfaceDef(std::string_view name);
[[nodiscard]] SurfaceMap* findSurfaceMap(std::string_view name);
// Binds a copy of name; false when storage runs out.
bool addSurfaceDef(std::string_view name, Surface* surface);
// Binds a copy of name to map. The binding that it hides is dropped, and the
// map of that binding released when nothing else can reach it.
bool addNamedSurfaceMap(std::string_view name, SurfaceMap* map);
// Makes map (or none) the current map; the map that was current is released
// when nothing else can reach it.
void setCurrentSurfaceMap(SurfaceMap* map);
// A Segment colours through map (none does nothing): it stays to the end.
void keepSurfaceMap(SurfaceMap* map);

// The Surface of a PLG colour code, decoded as a load resolves it (subValue
// 0), with one more user; the one made before for the same code when there
// is one. nullptr when storage runs out.
[[nodiscard]] Surface* useCodeSurface(ColorCode code);
// One user less of a Surface of useCodeSurface: released when it has none.
void dropCodeSurface(Surface* s);
// The map of a PLG load whose colours are entries, Surfaces of
// useCodeSurface: the map made before with the same entries when there is
// one, else a new one. The map gets one more user; the entries' users that
// the load held pass to a new map, or are dropped for one made before.
// nullptr (the load keeps its users) when storage runs out or there are no
// entries.
[[nodiscard]] SurfaceMap* useLoadMap(std::span<Surface* const> entries);
// One user less of a map of useLoadMap: released with its Surfaces' users
// when it has none.
void dropLoadMap(SurfaceMap* map);

// Release of records that nothing refers to any more: a Surface made by
// createSurface, a SurfaceMap made by createSurfaceMap. Each leaves its
// registry; a map's entries are not released with it.
void releaseSurface(Surface* s);
void releaseSurfaceMap(SurfaceMap* map);
