#include "gltf/glbWriter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/parallel.h"
#include "base/pipeline.h"
#include "gltf/json.h"
#include "output/blocks.h"
#include "output/names.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/sceneOrder.h"
#include "output/settings.h"
#include "output/writeOutcome.h"
#include "scene/color.h"
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

constexpr std::uint32_t GLB_MAGIC = 0x46546C67; // "glTF"
constexpr std::uint32_t GLB_VERSION = 2;
constexpr std::uint32_t CHUNK_JSON = 0x4E4F534A; // "JSON"
constexpr std::uint32_t CHUNK_BIN = 0x004E4942;  // "BIN\0"

// The buffer views: positions, then normals when any Rep has them, then
// indices; their glTF targets and the component types of the accessors.
constexpr std::uint64_t VIEW_POSITIONS = 0, VIEW_NORMALS = 1;
constexpr std::uint64_t TARGET_ARRAY_BUFFER = 34962, TARGET_ELEMENT_ARRAY_BUFFER = 34963;
constexpr std::uint64_t COMPONENT_UNSIGNED_SHORT = 5123, COMPONENT_UNSIGNED_INT = 5125,
                        COMPONENT_FLOAT = 5126;

// Polygon kinds and their primitive modes.
constexpr int KIND_FACE = 0, KIND_LINE = 1, KIND_POINT = 2, KINDS = 3;
constexpr std::uint32_t KIND_MODE[KINDS] = {4, 1, 0}; // TRIANGLES, LINES, POINTS

// Surface types that the VRML output tells apart.
constexpr int FINISH_PLAIN = 0, FINISH_METAL = 1, FINISH_GLASS = 2, FINISHES = 3;
// A slot per (hue, finish), and one for a polygon whose map has no Surface.
constexpr std::size_t NO_SURFACE_SLOT = 256 * FINISHES;
// And one for a segment with no usable map, which the VRML output gives no
// Material node: VRML's default material, diffuse 0.8, ambient 0.2, no emissive.
constexpr std::size_t NO_MAP_SLOT = NO_SURFACE_SLOT + 1;
constexpr std::size_t SLOTS = NO_MAP_SLOT + 1;
constexpr double VRML_DEFAULT_DIFFUSE = 0.8;

constexpr double CAMERA_YFOV = 0.785398;
// The camera's near distance in world units when the world's is unusable.
constexpr double DEFAULT_HITHER = 10.0;
// The VRML Material's emissiveColor, as sRGB.
constexpr double EMISSIVE = 0.2;
// view3dscene lights every face of a VRML 1.0 scene with an ambient light
// of this level times the Material's ambientColor (its lights add none);
// VRML's default Material, of a shape with no map, has ambientColor 0.2.
constexpr double VRML_AMBIENT_LIGHT = 0.2;
constexpr double VRML_DEFAULT_AMBIENT = 0.2;
constexpr double GLASS_ALPHA = 0.5;
constexpr double SHINY_ROUGHNESS = 0.5;
// A point light's brightness is matched at the distance from the light to
// the middle of the scene, but at least this far (output units).
constexpr double MIN_LIGHT_DISTANCE = 1.0;

struct Material {
    Color color;
    int finish = FINISH_PLAIN;
    bool emissive = true; // of the VRML Material (emissiveColor 0.2), not VRML's default one
    bool doubleSided = true;
    // What made it, for its name: the Surface of the first polygon written
    // in it (none for an empty map entry or a colour index outside the map),
    // or no map at all.
    const Surface* madeBy = nullptr;
    bool noMap = false;
};

// The primitive of a polygon that is not written.
constexpr std::uint32_t NO_GROUP = 0xFFFFFFFF;

// How a polygon shows: from both sides, or as the first or the second face
// of a back-to-back pair, each from its front only (see forEachListed).
enum class Side : std::uint8_t { BOTH, PAIR_FIRST, PAIR_SECOND };

// Where a primitive's vertices come from:
// SHARED  indices into the positions (and vertex normals) of its Rep;
// FLAT    faces with vertices of their own, each face's points written once
//         for it with the face's normal, and indices into those;
// LISTED  points with a position each and no indices.
enum class Layout : std::uint8_t { SHARED, FLAT, LISTED };

// One primitive: the polygons of one kind, material and half of a pair of a
// Rep. The second faces of pairs have primitives of their own: view3dscene,
// which computes the normals of a primitive itself, draws the two faces of a
// pair that share one primitive in stripes, even when each is one-sided.
// A scene holds one per primitive, so the record stays small: a count that
// would not fit in 32 bits makes the file pass 4 GiB (Writer::tooLarge).
// The box of its own vertices (FLAT, LISTED) is found when the Rep is
// collected or when its accessors are counted (Writer::boxesInCollect), for
// the length of its text alone, and found again when the accessors are
// written (Writer::ownBoxes).
struct Group {
    // Its indices (SHARED) or its own vertices (FLAT, LISTED); a FLAT
    // primitive's indices follow from its faces (indicesOf).
    std::uint32_t count = 0;
    std::uint16_t material : 11 = 0; // materials are fewer than 2 * SLOTS
    std::uint8_t kind : 2 = KIND_FACE;
    bool pairSecond : 1 = false;
    Layout layout : 2 = Layout::SHARED;
    bool wide : 1 = false;        // 32-bit indices; else 16-bit
    std::uint16_t faces : 15 = 0; // FLAT: its faces, of a Rep of few faces
};
static_assert(sizeof(Group) == 8);
static_assert(2 * SLOTS <= 1u << 11);

// A primitive's indices: those of a FLAT one are three for each point of
// a face past its second, as for a SHARED one; a LISTED one has none.
std::uint64_t indicesOf(const Group& g) {
    const std::uint64_t count = g.count;
    if (g.layout == Layout::FLAT) return 3 * count - 6 * std::uint64_t{g.faces};
    return g.layout == Layout::SHARED ? count : 0;
}
// Its own vertices (FLAT, LISTED).
std::uint64_t ownVerticesOf(const Group& g) { return g.layout == Layout::SHARED ? 0 : g.count; }

constexpr std::size_t KEYS_PER_MATERIAL = KINDS * 2;
// A group's (material, kind, half) as one number, below 6 per material.
std::size_t groupKey(std::size_t material, int kind, bool pairSecond) {
    return (material * KINDS + static_cast<std::size_t>(kind)) * 2 + (pairSecond ? 1 : 0);
}
std::size_t groupKey(const Group& g) { return groupKey(g.material, g.kind, g.pairSecond); }

// The primitive of each polygon of a Rep's main list, in list order, is
// kept in Writer::polygonGroups as its place among the Rep's primitives,
// an entry of 4, 8 or 16 bits, the fewest that tell its primitives apart;
// an entry of all ones is a polygon that is not written.
std::uint32_t noEntry(unsigned bits) { return (1u << bits) - 1; }
std::size_t entryBytes(std::size_t n, unsigned bits) { return (n * bits + 7) / 8; }
std::uint32_t loadEntry(const std::uint8_t* entries, std::size_t i, unsigned bits) {
    if (bits == 4) return (entries[i / 2] >> (4 * (i % 2))) & 0xF;
    if (bits == 8) return entries[i];
    return entries[2 * i] | static_cast<std::uint32_t>(entries[2 * i + 1]) << 8;
}
// Entry i of an entry list whose bytes past it are zero, or which is
// widened from the end.
void storeEntry(std::uint8_t* entries, std::size_t i, unsigned bits, std::uint32_t v) {
    if (bits == 4) {
        std::uint8_t& byte = entries[i / 2];
        byte = static_cast<std::uint8_t>(i % 2 ? (byte & 0xF) | v << 4 : v);
    } else if (bits == 8) {
        entries[i] = static_cast<std::uint8_t>(v);
    } else {
        entries[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        entries[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}
// The colours, kinds and sides whose group keys collectRep keeps at hand:
// the colour indices of a map of up to 28 entries each have places of
// their own.
constexpr std::size_t KNOWN_KEYS = 256;
// A Rep of at most this many primitives has its polygons visited by going
// through its list once per primitive; one of more sorts them by primitive.
constexpr std::uint32_t FEW_GROUPS = 16;

// A Rep without vertex normals of its own and with at most this many faces
// has its faces written FLAT, with a normal per face. Readers that get no
// NORMAL compute a face's normal themselves, and three.js does so from the
// screen-space derivatives of the position, which fail at a pixel of a face
// whose corner lies in the camera's plane (under SwiftShader the whole
// face then shows unlit): large faces near the viewer, a floor or a wall,
// meet that, and they come in shapes of few faces. A dense mesh keeps its
// shared vertices and no NORMAL, a quarter of the size.
constexpr std::uint64_t FLAT_NORMALS_MAX_FACES = 10000;
static_assert(FLAT_NORMALS_MAX_FACES < 1u << 15); // Group::faces

// The largest 16-bit index: 65,535 is the primitive-restart value, which
// glTF leaves out of the indices of a 16-bit accessor.
constexpr std::uint64_t MAX_SHORT_INDEX = 65534;

// Asks for what a later step will read to be fetched into the cache. A
// scene of many small shapes has each one's records apart in memory, and a
// pass that went from one to the next would wait on each in turn, so passes
// fetch a few steps ahead. (A macro, not a function: a function of nothing
// but prefetches counts as doing nothing and is left out.)
#if defined(__GNUC__)
#define FETCH_AHEAD(at) __builtin_prefetch(at)
#else
#define FETCH_AHEAD(at) ((void)(at))
#endif
// The steps of the walk over every polygon of a Rep, made part of it: a
// call for each polygon costs more than what the step does.
#if defined(__GNUC__)
#define WALK_INLINE [[gnu::always_inline]] inline
#else
#define WALK_INLINE inline
#endif
// How many steps ahead a pass fetches a record, and what the record points to.
constexpr std::size_t RECORDS_AHEAD = 16, DATA_AHEAD = 8;

// What the writer keeps of each Rep between its passes, found in one walk
// of its polygons and vertices: its primitives (a range of Writer::allGroups),
// and whether its shared vertices and their normals are written. A scene
// holds one per written Rep, so the record stays small (16 bytes): the
// first primitive of a Rep, the box of its shared vertices
// (Writer::sharedBoxes) and the number of its mesh are counted up as the
// Reps are gone through in order (forEachRep, NodePlaces), and the count of
// its shared vertices is read from the Rep (sharedVertexCount).
struct RepInfo {
    const Rep* rep = nullptr;
    // In Writer::polygonGroups, whose size is counted in 32 bits: past that
    // a scene would have some 2^31 polygons and its file pass 4 GiB
    // (Writer::tooLarge).
    std::uint32_t firstEntry = 0;
    // It has a mesh when it has a primitive; the meshes are numbered in Rep
    // order (NodePlaces).
    std::uint16_t groupCount = 0;
    bool shared : 1 = false; // some primitive indexes its shared vertices
    bool hasNormals : 1 = false;
    bool anyOwn : 1 = false;    // some primitive has vertices of its own
    bool anyFlat : 1 = false;   // some primitive is FLAT
    bool allUsable : 1 = true;  // every polygon of the main list is written
    bool partNamed : 1 = false; // named after the part of a figure (Writer::partNames)
    bool named : 1 = false;     // its mesh has a name (Writer::collectedText)
    bool listed : 1 = false;    // its polygons' primitives are in Writer::polygonGroups
    // Its main list is its whole polygon store, the last stored first, as
    // a PLG file's polygons are listed: the polygon at place i is found
    // without going down the list.
    bool reversedStore : 1 = false;
    std::uint8_t entryBits : 5 = 4; // bits of each entry there
};
static_assert(sizeof(RepInfo) <= 16);
// A Rep's primitives are of distinct (material, kind, half).
static_assert(2 * SLOTS * KEYS_PER_MATERIAL < 1u << 16);

// A box of output positions; empty, low above high, until a point widens it.
struct Box {
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float high[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                     -std::numeric_limits<float>::max()};
};

// The shared vertices that a Rep's accessors and binary chunk hold: its
// vertex array, counted in 32 bits (Writer::tooLarge), when some primitive
// indexes it. Kept by the Rep alone: only a Rep of shared vertices reads
// it.
std::uint64_t sharedVertexCount(const RepInfo& info) {
    return info.shared ? info.rep->vertices.size() : 0;
}

// Whether forEachByGroup goes through the Rep's list alone.
bool onePrimitive(const RepInfo& info) { return info.allUsable && info.groupCount == 1; }
// Whether forEachByGroup sorts the Rep's polygons, in tables of the Writer
// that one thread at a time may use.
bool sortsByGroup(const RepInfo& info) { return info.listed && info.groupCount > FEW_GROUPS; }

// Where the Rep at hand starts in each buffer view and in the accessors:
// its shared positions and normals when it has them, then its primitives'
// own vertices and their accessors in primitive order.
struct RepPlace {
    std::uint64_t firstVertex = 0;
    std::uint64_t firstNormal = 0;
    std::uint64_t indexByte = 0;
    std::uint64_t firstAccessor = 0;
    bool shared = false;
    bool sharedNormals = false;
};

// A written Segment's node. Where its parts are among the nodes and the
// Reps is counted up as the nodes are gone through in order (NodePlaces).
// Node and Rep numbers fit in 32 bits: plan gives up on a scene of more
// than MAX_NODES.
struct NodePlan {
    const Segment* segment = nullptr;
    std::uint32_t childCount = 0; // its written children
    std::uint32_t levels = 0;     // its Shape's written Reps, 0 without a Shape
};

// Where the node at hand's parts are: the node of its first written child
// (the children of each node take the next free numbers, breadth first),
// its Shape's first Rep in Writer::repInfos and the mesh of the first of
// them that has one, and with more than one level, the node of its finest
// (the levels follow the Segments' nodes).
struct NodePlaces {
    std::uint64_t firstChild = 0;
    std::uint64_t firstRep = 0;
    std::uint64_t firstLevel = 0;
    std::uint64_t firstMesh = 0;

    void pass(const NodePlan& n, std::span<const RepInfo> reps) {
        firstChild += n.childCount;
        for (std::uint32_t level = 0; level < n.levels; ++level)
            if (reps[firstRep + level].groupCount) ++firstMesh;
        firstRep += n.levels;
        if (n.levels > 1) firstLevel += n.levels;
    }
};
constexpr std::uint64_t MAX_NODES = std::uint64_t{1} << 30;

// Where a run of the Segments' nodes written on the threads starts: its
// first node, the places of its parts, and its first entry in
// Writer::nodeNames.
struct NodeCursor {
    std::size_t node = 0;
    std::size_t name = 0;
    NodePlaces at;
};

struct Totals {
    std::uint64_t vertices = 0;
    std::uint64_t normals = 0;
    std::uint64_t indexBytes = 0;
    std::uint64_t accessors = 0;
    std::uint64_t meshes = 0;
    std::uint64_t lodNodes = 0; // nodes for the levels of detail
    std::uint64_t roots = 0;
    std::uint64_t lights = 0; // the headlight included
    std::uint64_t cameras = 0;
};

// The bytes of count indices, 2 or 4 each, padded to a multiple of 4 so
// that every accessor of the index view starts aligned for either size.
std::uint64_t indexBytes(const Group& g) {
    const std::uint64_t count = indicesOf(g);
    return g.wide ? 4 * count : (2 * count + 3) / 4 * 4;
}

// count += n, held at the largest 32-bit count: false when it gets there.
bool addCount(std::uint32_t& count, std::uint64_t n) {
    const std::uint64_t sum = count + n;
    count = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFF));
    return sum < 0xFFFFFFFF;
}

bool hasName(std::string_view name) { return !name.empty() && !equalsIgnoreCase(name, NO_NAME); }

void putName(ObjectOut& o, std::string_view name) {
    if (hasName(name)) putJsonString(o.key("name"), name);
}

// Whether the mesh of a Rep is named after the figure's part: when a FIG
// file's Segment carries it and is named; else it has the name the PLG file
// gives the object or the ##MULTI part (none for a polyobj).
bool namedByPart(const Segment& segment) {
    return segment.shape && segment.shape->figurePart && hasName(segment.name);
}

// Room for n elements in v without growing while it is written; false when
// storage runs out.
template <class T> bool room(std::vector<T>& v, std::size_t n) {
    return n <= v.capacity() || tryGrow(true, [&] { v.reserve(n); });
}

// The points of a polygon of a Rep whose point store holds each in W bytes.
template <unsigned W> struct PointsOf {
    const std::uint8_t* data;
    std::size_t count;

    PointsOf(const Rep& rep, const Polygon& p)
        : data(rep.pointStore.bytes.data() + std::size_t{p.firstPoint} * W), count(p.pointCount) {}
    [[nodiscard]] std::int32_t operator[](std::size_t k) const {
        return loadPoint(data + k * W, W);
    }
};

// The largest of a polygon's points when it has points and all of them lie
// among the Rep's vertices; -1 when it is not written.
template <unsigned W>
WALK_INLINE std::int64_t largestPoint(const Rep& rep, const Polygon& polygon) {
    const PointsOf<W> points(rep, polygon);
    if (points.count < 1) return -1;
    const std::size_t count = rep.vertices.size();
    std::int64_t largest = 0;
    for (std::size_t k = 0; k < points.count; ++k) {
        const std::int32_t i = points[k];
        if (i < 0 || static_cast<std::size_t>(i) >= count) return -1;
        largest = std::max<std::int64_t>(largest, i);
    }
    return largest;
}

int kindOf(const Polygon& p) {
    return p.pointCount >= 3 ? KIND_FACE : p.pointCount == 2 ? KIND_LINE : KIND_POINT;
}

// Two faces that run through the same points in opposite directions: the
// front and the back of one face, as polyobj2 makes them. Both lie in one
// plane, so written two-sided each would show from both sides and readers
// would draw them in stripes of both; see forEachListedIn. (Both written
// when the first is, of the same points.)
template <unsigned W>
WALK_INLINE bool backToBack(const Rep& rep, const Polygon& p, const Polygon& q) {
    const std::size_t n = p.pointCount;
    if (n < 3 || n != q.pointCount) return false;
    const PointsOf<W> a(rep, p), b(rep, q);
    // b[i] = a[k - i] around the ring, k the first place of b[0] in a: one
    // place is tried, so the cost stays that of reading both.
    const std::int32_t b0 = b[0];
    std::size_t k = 0;
    while (k < n && a[k] != b0) ++k;
    if (k == n) return false;
    for (std::size_t i = 1; i < n; ++i) {
        k = k == 0 ? n - 1 : k - 1;
        if (b[i] != a[k]) return false;
    }
    return true;
}

// f(std::integral_constant<unsigned, W>) for the width W of the Rep's
// point store, so that the points are read in a width known to the loop.
template <class F> decltype(auto) withPointWidth(const Rep& rep, F f) {
    switch (rep.pointStore.width) {
    case 1: return f(std::integral_constant<unsigned, 1>{});
    case 2: return f(std::integral_constant<unsigned, 2>{});
    default: return f(std::integral_constant<unsigned, 4>{});
    }
}

// visit(p, side, largest) for each polygon p of `places` consecutive places
// of a Rep's main list from polygon first on, in list order, with its
// largest point (-1 when it is not written, largestPoint); the first of
// them is the second face of a pair begun before them when firstIsSecond.
// A face and the face after it that are back to back are both one-sided:
// each shows from its front only, so from either side the face of that
// side shows, as the pair means. True when the last place begins a pair
// whose second face lies past the places.
template <class Visit>
bool forEachListedIn(const Rep& rep, std::int32_t first, std::size_t places, bool firstIsSecond,
                     Visit visit) {
    return withPointWidth(rep, [&](auto width) {
        constexpr unsigned W = decltype(width)::value;
        std::int32_t p = first;
        bool second = firstIsSecond; // p is the second face of a pair
        std::int64_t pairLargest = -1;
        bool carried = false; // pairLargest is p's, found with the pair's first face
        for (std::size_t i = 0; i < places && p != NO_POLYGON; ++i) {
            const Polygon& polygon = polygonAt(rep, p);
            const std::int32_t q = polygon.next;
            Side side = Side::BOTH;
            std::int64_t largest = 0;
            if (second) {
                side = Side::PAIR_SECOND;
                largest = carried ? pairLargest : largestPoint<W>(rep, polygon);
                second = carried = false;
            } else {
                largest = largestPoint<W>(rep, polygon);
                if (q != NO_POLYGON && largest >= 0 &&
                    backToBack<W>(rep, polygon, polygonAt(rep, q))) {
                    side = Side::PAIR_FIRST;
                    second = carried = true;
                    pairLargest = largest; // q's too, of the same points
                }
            }
            visit(p, side, largest);
            p = q;
        }
        return carried; // a pair begun at the last place, its second face past them
    });
}

// visit(p, side, largest) for each polygon of the Rep's main list, in list order.
template <class Visit> void forEachListed(const Rep& rep, Visit visit) {
    (void)forEachListedIn(rep, rep.polygons, std::numeric_limits<std::size_t>::max(), false, visit);
}

std::uint64_t indexCountOf(const Polygon& p) {
    const auto n = static_cast<std::uint64_t>(p.pointCount);
    return n >= 3 ? 3 * (n - 2) : n;
}

double normalLength(const Vector& n) {
    return std::sqrt(static_cast<double>(n.x) * n.x + static_cast<double>(n.y) * n.y +
                     static_cast<double>(n.z) * n.z);
}

// Vertex normals are written only when the Rep has one for every vertex and
// none is zero or not finite.
bool usableNormals(const Rep& rep) {
    if (rep.vertexNormals.empty() || rep.vertexNormals.size() != rep.vertices.size()) return false;
    for (const Vector& n : rep.vertexNormals) {
        const double length = normalLength(n);
        if (!(length > 0) || !std::isfinite(length)) return false;
    }
    return true;
}

// visit(i, p) for the polygon p at each place i of the main list of a
// Rep, in list order; a Rep whose list is its store from the end down
// (RepInfo::reversedStore) has each found without going down the list.
template <class Visit> void forEachPlace(const RepInfo& info, Visit visit) {
    const Rep& rep = *info.rep;
    if (info.reversedStore) {
        const std::size_t count = rep.polygonStore.size();
        for (std::size_t i = 0; i < count; ++i) visit(i, static_cast<std::int32_t>(count - 1 - i));
        return;
    }
    std::size_t i = 0;
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) visit(i++, p);
}

// visit(i) for each place i from `from` to `to` whose 4-bit entry is k
// (below 15), in order. Sixteen entries are tested at once, and only the
// places of k are visited: a pass for one primitive of a Rep of several
// does not branch on every place.
template <class Visit>
void forEachEntryOf(const std::uint8_t* entries, std::size_t from, std::size_t to, std::uint32_t k,
                    Visit visit) {
    std::size_t i = from;
    for (; i < to && i % 16 != 0; ++i)
        if (loadEntry(entries, i, 4) == k) visit(i);
    constexpr std::uint64_t ONES = 0x1111111111111111ull;
    const std::uint64_t wanted = ONES * k;
    for (; i + 16 <= to; i += 16) {
        std::uint64_t word = 0;
        for (unsigned b = 0; b < 8; ++b)
            word |= static_cast<std::uint64_t>(entries[i / 2 + b]) << (8 * b);
        // Entry j is nibble j; a nibble of x is zero where the entry is k.
        const std::uint64_t x = word ^ wanted;
        std::uint64_t hits = ((x | x >> 1 | x >> 2 | x >> 3) & ONES) ^ ONES;
        for (; hits; hits &= hits - 1)
            visit(i + static_cast<std::size_t>(std::countr_zero(hits)) / 4);
    }
    for (; i < to; ++i)
        if (loadEntry(entries, i, 4) == k) visit(i);
}

// ---- a long Rep's polygons collected in ranges ----
//
// On threads, each range of BLOCK_ITEMS consecutive places of a long Rep's
// main list is gone through by one thread, which finds its polygons' kinds
// (colour index, kind, side) in their order of first use, with each kind's
// index count and largest vertex index. The calling thread takes the
// ranges in order, the kinds of each in order, so primitives and materials
// are made in the order that one walk of the list makes them.

// The kinds one range may hold; a range of more is collected again by the
// calling thread, polygon by polygon.
constexpr std::size_t RANGE_KINDS = 255;
// The range's kind of a polygon that is not written.
constexpr std::uint8_t NOT_WRITTEN = 0xFF;
// The slots of the range's table of kinds, found by a hash: a power of 2,
// at most half full.
constexpr std::size_t KIND_TABLE = 512;

struct RangeKind {
    std::int32_t colorIndex = 0;
    int kind = KIND_FACE;
    Side side = Side::BOTH;
    std::int32_t largest = 0;
    std::uint64_t indexCount = 0;
};

// A hash of a polygon's colour index, kind and side, whose low bits are
// well mixed.
std::uint32_t kindHash(std::int32_t colorIndex, int kind, Side side) {
    const std::uint32_t mixed =
        (static_cast<std::uint32_t>(colorIndex) * KINDS + static_cast<std::uint32_t>(kind)) * 3 +
        static_cast<std::uint32_t>(side);
    return (mixed * 0x9E3779B1u) >> 16;
}

// The place of a colour index, kind and side among collectRep's known keys.
std::size_t knownKeySlot(std::int32_t colorIndex, int kind, Side side) {
    return ((static_cast<std::size_t>(static_cast<std::uint32_t>(colorIndex)) * KINDS +
             static_cast<std::size_t>(kind)) *
                3 +
            static_cast<std::size_t>(side)) %
           KNOWN_KEYS;
}

// One range as the thread that went through it leaves it.
struct RangeScan {
    std::int32_t first = NO_POLYGON; // the polygon at its first place
    std::size_t places = 0;
    std::vector<std::uint8_t> kinds;               // each place's, in found, or NOT_WRITTEN
    std::vector<RangeKind> found;                  // in order of first use
    std::array<std::uint16_t, KIND_TABLE> table{}; // a place in found + 1; 0 for none
    std::size_t usable = 0;                        // polygons that are written
    // Whether its last place begins a pair whose second face begins the next.
    bool endsInPair = false;
    // A point (a primitive of vertices of its own) or more than RANGE_KINDS
    // kinds: the range is collected again in order.
    bool again = false;
};

// Goes through scan's places, the first of them taken as no pair's second
// face (the calling thread collects the range again when it is one).
void scanRange(const Rep& rep, RangeScan& scan) {
    scan.found.clear(); // within the room reserved for RANGE_KINDS
    scan.table.fill(0);
    scan.usable = 0;
    scan.again = false;
    std::size_t i = 0;
    std::size_t last = NOT_WRITTEN;
    const auto visit = [&](std::int32_t p, Side side, std::int64_t largest) {
        if (scan.again) return;
        if (largest < 0) {
            scan.kinds[i++] = NOT_WRITTEN;
            return;
        }
        const Polygon& polygon = polygonAt(rep, p);
        const int kind = kindOf(polygon);
        if (kind == KIND_POINT) {
            scan.again = true;
            return;
        }
        ++scan.usable;
        const auto same = [&](const RangeKind& f) {
            return f.colorIndex == polygon.colorIndex && f.kind == kind && f.side == side;
        };
        if (last == NOT_WRITTEN || !same(scan.found[last])) {
            std::size_t h = kindHash(polygon.colorIndex, kind, side) % KIND_TABLE;
            for (;; h = (h + 1) & (KIND_TABLE - 1)) {
                const std::uint16_t at = scan.table[h];
                if (at == 0) {
                    if (scan.found.size() == RANGE_KINDS) {
                        scan.again = true;
                        return;
                    }
                    scan.found.push_back({polygon.colorIndex, kind, side, 0, 0});
                    scan.table[h] = static_cast<std::uint16_t>(scan.found.size());
                    last = scan.found.size() - 1;
                    break;
                }
                if (same(scan.found[at - 1u])) {
                    last = at - 1u;
                    break;
                }
            }
        }
        RangeKind& f = scan.found[last];
        f.indexCount += indexCountOf(polygon);
        f.largest = std::max(f.largest, static_cast<std::int32_t>(largest));
        scan.kinds[i++] = static_cast<std::uint8_t>(last);
    };
    scan.endsInPair = forEachListedIn(rep, scan.first, scan.places, false, visit);
}

enum class CollectedRanges { NOT_IN_RANGES, IN_RANGES, REVERSED_STORE };

// Goes through the Rep's main list in ranges on up to `threads` threads:
// use(scan) takes a range as a thread left it, again(first, places,
// firstIsSecond, endsInPair) collects one in order itself (one whose first
// place is the second face of a pair, or that scanRange gave up on); each
// false when storage ran out, which ends the walk. NOT_IN_RANGES, with
// nothing collected, when there is no room for the ranges; REVERSED_STORE
// when the list is the whole polygon store, the last stored first.
template <class Use, class Again>
CollectedRanges collectInRanges(const Rep& rep, int threads, Use use, Again again) {
    const std::size_t workers = static_cast<std::size_t>(std::max(threads, 2)) - 1;
    const std::size_t slotCount = 2 * (workers + 1);
    std::vector<RangeScan> slots;
    const bool made = tryGrow(true, [&] {
        slots.resize(slotCount);
        for (RangeScan& s : slots) {
            s.kinds.resize(BLOCK_ITEMS);
            s.found.reserve(RANGE_KINDS);
        }
    });
    OrderedPipeline pipeline;
    if (!made || !tryGrow(true, [&] { pipeline.reserve(workers, slotCount); }))
        return CollectedRanges::NOT_IN_RANGES;
    std::int32_t cursor = rep.polygons;
    bool reversed = rep.polygons == static_cast<std::int64_t>(rep.polygonStore.size()) - 1;
    bool pending = false; // the range at hand begins with the second face of a pair
    // The walk stops only where storage runs out: what it leaves undone is
    // the caller's to give up.
    (void)runPipeline(
        pipeline,
        [&](std::size_t, std::size_t s) {
            RangeScan& scan = slots[s];
            scan.first = cursor;
            std::size_t n = 0;
            for (; n < BLOCK_ITEMS && cursor != NO_POLYGON; ++n) {
                const std::int32_t next = polygonAt(rep, cursor).next;
                if (next != cursor - 1) reversed = false;
                cursor = next;
            }
            scan.places = n;
            return cursor == NO_POLYGON;
        },
        [&](std::size_t, std::size_t s) { scanRange(rep, slots[s]); },
        [&](std::size_t, std::size_t s) {
            const RangeScan& scan = slots[s];
            if (scan.again || pending) return again(scan.first, scan.places, pending, pending);
            pending = scan.endsInPair;
            return use(scan);
        },
        noteStorageExhausted);
    return reversed ? CollectedRanges::REVERSED_STORE : CollectedRanges::IN_RANGES;
}

double srgbToLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The colour in which view3dscene draws a face of the VRML output that no
// light reaches: the emissiveColor plus the ambient light's part, at most 1.
double unlitColor(double emissive, double ambient) {
    const double c = emissive + VRML_AMBIENT_LIGHT * ambient;
    if (!(c > 0)) return 0; // NaN too
    return std::min(1.0, c);
}

// view3dscene draws a face of the diffuse colour d lit by a light of the
// VRML intensity i at the angle t with the sRGB colour B + d i cos t, B the
// unlit colour above: it adds light in sRGB values. three.js draws it as
// the sRGB form of the linear sum lin(B) + c I cos t / pi, c the glTF base
// colour and I the glTF intensity (B is the glTF emissive part): it adds in
// linear values. No c = lin(d) and no I make the two agree for every d, so
// both are chosen to agree exactly for every d under the light that faces
// meet most, of intensity 1 at 45 degrees (cos t = K):
//   c(d) = P(d K) / P(K) and I(i) = pi P(i K) / K, P(x) = lin(B + x) - lin(B)
// (lin the sRGB curve, carried past 1 so that no two colours meet). Other
// lights, angles and colours differ by what docs/formats.md measures.
constexpr double K = std::numbers::sqrt2 / 2;

// The linear light that view3dscene's sRGB sum B + x adds to B.
double litPart(double x, double base) { return srgbToLinear(base + x) - srgbToLinear(base); }

// The glTF intensity I(i) of a light of the VRML intensity i.
double litIntensity(double i, double base) {
    if (!(i > 0)) return 0;
    return std::numbers::pi * litPart(i * K, base) / K;
}

// The glTF base colour c(d) of a diffuse colour channel d, for a face of
// the unlit colour base under lights of the unlit colour lightBase: at most 1.
double baseColorOf(double d, double base, double lightBase) {
    if (!(d > 0)) return 0;
    return std::min(1.0, litPart(d * K, base) / litPart(K, lightBase));
}

// Where a run of Reps starts (Writer::runs): at a Rep, with the place, the first
// primitive and the shared box of that Rep.
struct RepCursor {
    std::size_t rep = 0;
    RepPlace at;
    std::size_t firstGroup = 0;
    std::size_t nextBox = 0;
    std::size_t nextPartName = 0;
};

// The place past the Rep at `at` (its shared and sharedNormals set): its
// shared positions and normals come first, then its primitives' own
// vertices and their accessors in primitive order. visit(k, g, place) is
// given each primitive with the place where its parts begin.
template <class Visit>
RepPlace placeGroups(const RepInfo& info, std::span<const Group> groups, const RepPlace& at,
                     Visit&& visit) {
    const std::uint64_t vertexCount = sharedVertexCount(info);
    RepPlace next = at;
    next.firstAccessor += (at.shared ? 1 : 0) + (at.sharedNormals ? 1 : 0);
    next.firstVertex += at.shared ? vertexCount : 0;
    next.firstNormal += at.sharedNormals ? vertexCount : 0;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const Group& g = groups[k];
        visit(k, g, next);
        if (g.layout != Layout::SHARED) {
            ++next.firstAccessor;
            next.firstVertex += ownVerticesOf(g);
        }
        if (g.layout == Layout::FLAT) {
            ++next.firstAccessor;
            next.firstNormal += ownVerticesOf(g);
        }
        if (g.layout != Layout::LISTED) {
            ++next.firstAccessor;
            next.indexByte += indexBytes(g);
        }
    }
    return next;
}
RepPlace placeGroups(const RepInfo& info, std::span<const Group> groups, const RepPlace& at) {
    return placeGroups(info, groups, at, [](std::size_t, const Group&, const RepPlace&) {});
}

// Where a polygon's material is kept (Writer::slotMaterial): by the hue and
// finish of the Surface of its colour index, one- or two-sided; with that
// Surface, none for an empty entry, an index outside the map or no map.
struct MaterialSlot {
    std::size_t slot = 0;
    const Surface* surface = nullptr;
    int finish = FINISH_PLAIN;
    bool noMap = false;
};
MaterialSlot materialSlot(const SurfaceMap* map, std::int32_t colorIndex, bool oneSided) {
    MaterialSlot m;
    m.noMap = !map || map->entryCount <= 0;
    m.surface = m.noMap ? nullptr : mapEntry(map, colorIndex);
    const Surface* s = m.surface;
    if (s && s->type == SURFACE_METAL) m.finish = FINISH_METAL;
    if (s && s->type == SURFACE_GLASS) m.finish = FINISH_GLASS;
    m.slot = (oneSided ? SLOTS : 0) +
             (m.noMap ? NO_MAP_SLOT
              : s     ? s->hue * std::size_t{FINISHES} + static_cast<std::size_t>(m.finish)
                      : NO_SURFACE_SLOT);
    return m;
}

// Widens box to take vertex v's output position.
void growBox(Box& box, const Vector& v, double scale) {
    const OutputPoint o = mirroredPoint(v, scale);
    const float c[3] = {finiteFloat(o.x), finiteFloat(o.y), finiteFloat(o.z)};
    for (int a = 0; a < 3; ++a) {
        box.low[a] = std::min(box.low[a], c[a]);
        box.high[a] = std::max(box.high[a], c[a]);
    }
}

// ---- many small Reps gone through on threads ----
//
// With threads, the Reps of each run of SCAN_NODES nodes are gone through
// by one thread (scanRep) for what needs none of the Writer's tables: their
// polygons' kinds (material slot, kind, side) in order of first use, with
// each kind's counts, and each Rep's shared box and name text. The calling
// thread takes the runs in order and gives each kind its material and
// primitive (Writer::collectScanned), so that materials and primitives are
// made in the order that one walk of every list makes them.

// Nodes per run; a Rep of more polygons than SCAN_MAX_POLYGONS, or of more
// kinds than FEW_GROUPS, is collected by the calling thread (collectRep).
constexpr std::size_t SCAN_NODES = 512, SCAN_MAX_POLYGONS = 4096;

// One kind of polygon of a Rep gone through on a thread.
struct ScannedKind {
    std::int32_t colorIndex = 0; // of its first polygon
    std::uint32_t count = 0;     // as Group::count
    std::int32_t largest = 0;    // its largest vertex index (SHARED)
    std::uint16_t slot = 0;      // below 2 * SLOTS
    std::uint16_t faces = 0;     // FLAT: at most FLAT_NORMALS_MAX_FACES
    std::uint8_t kind = KIND_FACE;
    Side side = Side::BOTH;
    Layout layout = Layout::SHARED;
};

struct RepScan {
    bool again = false; // collected by the calling thread
    bool hasNormals = false;
    bool allUsable = true;
    bool reversedStore = false;
    bool tooLarge = false;
    bool shared = false;                      // some kind is SHARED
    std::size_t firstKind = 0, kindCount = 0; // in ScanRun::kinds
    std::size_t firstPlace = 0, places = 0;   // in ScanRun::places
    Box sharedBox;
    std::uint64_t nameText = 0; // "name":"..." of its mesh
};

// One run as the thread that went through it leaves it: a RepScan for
// each Rep written of each node with a Shape, in node order, as far as
// their room goes (past that, the Reps are collected by the calling thread).
struct ScanRun {
    std::size_t firstNode = 0, endNode = 0;
    std::vector<RepScan> reps;
    std::vector<ScannedKind> kinds;
    std::vector<std::uint8_t> places; // each place's kind, or NOT_WRITTEN
};

// Counts the text written through room and commit, as putJsonStringTo
// writes it.
struct TextCount {
    std::uint64_t count = 0;
    char scratch[JsonOut::MAX_ROOM];

    [[nodiscard]] char* room(std::size_t) { return scratch; }
    void commit(const char* end) { count += static_cast<std::uint64_t>(end - scratch); }
};

// The Reps written of a Shape: its finest level alone, unless every level
// is asked for.
std::uint32_t levelsOf(const Shape& shape, bool allLevels);

// Goes through a small Rep of a node's Segment into run.reps, within the
// room the run has.
void scanRep(const Rep& rep, const Segment& segment, const SurfaceMap* map, double scale,
             ScanRun& run) {
    if (run.reps.size() == run.reps.capacity()) return;
    RepScan& scan = run.reps.emplace_back();
    const std::size_t polygons = rep.polygonStore.size();
    if (polygons > SCAN_MAX_POLYGONS || run.places.capacity() - run.places.size() < polygons ||
        run.kinds.capacity() - run.kinds.size() < FEW_GROUPS) {
        scan.again = true;
        return;
    }
    scan.hasNormals = usableNormals(rep);
    std::uint64_t faces = 0;
    for (std::int32_t p = rep.polygons; p != NO_POLYGON && faces <= FLAT_NORMALS_MAX_FACES;
         p = polygonAt(rep, p).next)
        if (polygonAt(rep, p).pointCount >= 3) ++faces;
    const bool flat = !scan.hasNormals && faces <= FLAT_NORMALS_MAX_FACES;
    scan.firstKind = run.kinds.size();
    scan.firstPlace = run.places.size();
    bool reversed = rep.polygons == static_cast<std::int64_t>(polygons) - 1;
    std::int32_t expected = rep.polygons;
    std::size_t last = NOT_WRITTEN; // the kind of the polygon before, among the Rep's
    forEachListed(rep, [&](std::int32_t p, Side side, std::int64_t largest) {
        if (scan.again) return;
        if (p != expected) reversed = false;
        --expected;
        if (largest < 0) {
            scan.allUsable = false;
            run.places.push_back(NOT_WRITTEN);
            return;
        }
        const Polygon& polygon = polygonAt(rep, p);
        const int kind = kindOf(polygon);
        ScannedKind* kinds = run.kinds.data() + scan.firstKind;
        const std::size_t known = run.kinds.size() - scan.firstKind;
        const auto same = [&](const ScannedKind& f) {
            return f.colorIndex == polygon.colorIndex && f.kind == kind && f.side == side;
        };
        if (last == NOT_WRITTEN || !same(kinds[last])) {
            const auto slot = static_cast<std::uint16_t>(
                materialSlot(map, polygon.colorIndex, side != Side::BOTH).slot);
            last = 0;
            while (last < known && !(kinds[last].slot == slot && kinds[last].kind == kind &&
                                     kinds[last].side == side))
                ++last;
            if (last == known) {
                if (known == FEW_GROUPS) {
                    scan.again = true;
                    return;
                }
                ScannedKind f;
                f.slot = slot;
                f.colorIndex = polygon.colorIndex;
                f.kind = static_cast<std::uint8_t>(kind);
                f.side = side;
                f.layout = kind == KIND_POINT          ? Layout::LISTED
                           : kind == KIND_FACE && flat ? Layout::FLAT
                                                       : Layout::SHARED;
                run.kinds.push_back(f); // within the room checked above
                kinds = run.kinds.data() + scan.firstKind;
            }
        }
        ScannedKind& f = kinds[last];
        if (f.layout == Layout::SHARED) {
            if (!addCount(f.count, indexCountOf(polygon))) scan.tooLarge = true;
            f.largest = std::max(f.largest, static_cast<std::int32_t>(largest));
        } else {
            if (f.layout == Layout::FLAT) ++f.faces;
            if (!addCount(f.count, polygon.pointCount)) scan.tooLarge = true;
        }
        run.places.push_back(static_cast<std::uint8_t>(&f - kinds));
    });
    if (scan.again) {
        run.kinds.resize(scan.firstKind);
        run.places.resize(scan.firstPlace);
        return;
    }
    scan.kindCount = run.kinds.size() - scan.firstKind;
    scan.places = run.places.size() - scan.firstPlace;
    scan.reversedStore = reversed && expected == NO_POLYGON;
    for (std::size_t j = 0; j < scan.kindCount; ++j)
        if (run.kinds[scan.firstKind + j].layout == Layout::SHARED) scan.shared = true;
    if (!scan.kindCount) return;
    if (scan.shared)
        for (const Vector& v : rep.vertices) growBox(scan.sharedBox, v, scale);
    // "name":"..." as putName writes it.
    const std::string_view name =
        namedByPart(segment) ? std::string_view(segment.name) : std::string_view(rep.name);
    if (!hasName(name)) return;
    TextCount text;
    putJsonStringTo(text, name);
    scan.nameText = std::string_view("\"name\":").size() + text.count;
}

// Goes through the Reps of the run's nodes.
void scanNodes(std::span<const NodePlan> nodes, bool allLevels, double scale, ScanRun& run) {
    run.reps.clear();
    run.kinds.clear();
    run.places.clear();
    for (std::size_t i = run.firstNode; i < run.endNode; ++i) {
        const Segment& segment = *nodes[i].segment;
        const Shape* shape = segment.shape;
        if (!shape) continue;
        const SurfaceMap* map = segmentSurfaceMap(segment);
        const std::uint32_t levels = levelsOf(*shape, allLevels);
        const Rep* rep = shape->reps;
        for (std::uint32_t level = 0; level < levels; ++level, rep = rep->next)
            scanRep(*rep, segment, map, scale, run);
    }
}

struct Writer {
    const World& world;
    const WriterSettings& settings;
    double scale;
    // The nodes: the written Segments, breadth first, each one's children
    // side by side; then the levels of detail, the headlight, the lights that
    // are on and the cameras.
    std::vector<NodePlan> nodes;
    // The names of the nodes that have one, in node order, each made unique
    // among those before it.
    std::vector<std::pair<std::uint64_t, std::string>> nodeNames;
    // The two-sided slots, then the one-sided ones; -1 for none yet.
    std::array<std::int32_t, 2 * SLOTS> slotMaterial;
    std::vector<Material> materials;
    std::vector<Group> allGroups;  // the primitives of every Rep, Rep after Rep
    std::vector<RepInfo> repInfos; // every Rep of every node, in node order
    // The boxes of the shared vertices of the Reps that have them, in Rep
    // order.
    std::vector<Box> sharedBoxes;
    std::vector<Box> ownBoxes; // see findOwnBoxes
    // Where each run of Reps whose meshes and accessors are made on the
    // threads starts (see findRuns).
    std::vector<RepCursor> runs;
    // Where each run of the Segments' nodes written on the threads starts
    // (see findNodeRuns).
    std::vector<NodeCursor> nodeRuns;
    // The Segments after which meshes are named (RepInfo::partNamed), in
    // mesh order.
    std::vector<const Segment*> partNames;
    // Counts the JSON before it is written. The texts of the own boxes'
    // values and of the meshes' names, which the count would otherwise
    // fetch from the scene again, are counted as the Reps are collected.
    JsonOut sizing;
    // Their length: the six values of each own box, and "name":"..." of
    // each named mesh.
    std::uint64_t collectedText = 0;
    // The primitive of each polygon of every Rep that has more than one
    // (see RepInfo::listed), Rep after Rep.
    std::vector<std::uint8_t> polygonGroups;
    // A Rep of many primitives: its polygons sorted by primitive, reused
    // from Rep to Rep.
    std::vector<std::int32_t> polygonsByGroup;
    std::vector<std::uint64_t> groupStart;
    // Per group key, while a Rep is collected: its primitive, and the
    // largest vertex index of a SHARED one.
    std::vector<std::uint32_t> groupAt;
    std::vector<std::int32_t> groupLargest;
    std::vector<std::uint64_t> groupStamp;
    std::uint64_t stamp = 0;
    // The group keys of the colours, kinds and sides met in the Rep at hand
    // (those of its stamp), each in the place knownKeySlot gives it: a
    // polygon like one before takes its key without a lookup.
    struct KnownKey {
        std::uint64_t stamp = 0;
        std::int32_t colorIndex = 0;
        int kind = KIND_FACE;
        Side side = Side::BOTH;
        std::size_t key = 0;
    };
    std::array<KnownKey, KNOWN_KEYS> knownKeys{};
    // Some count passes 32 bits: the file would pass 4 GiB.
    bool tooLarge = false;
    Totals totals;
    bool anyLod = false;
    OutputPoint middle; // of the shapes' centres
    bool hasMiddle = false;
    // What storage left no room for: shapes, each written without its mesh,
    // and node names.
    std::uint64_t shapesLeftOut = 0;
    std::uint64_t namesLeftOut = 0;

    Writer(const World& w, const WriterSettings& s)
        : world(w), settings(s), scale(static_cast<double>(s.outputScale)) {
        slotMaterial.fill(-1);
    }

    // Whether the own boxes' values are counted as the Reps are collected,
    // on one thread; else the count of the accessors finds the boxes again
    // and counts them, on the threads when there are many.
    [[nodiscard]] bool boxesInCollect() const { return settings.threads <= 1; }

    // The place in nodeNames of the first name of node or of a later one.
    [[nodiscard]] std::size_t firstNameFrom(std::uint64_t node) const {
        return static_cast<std::size_t>(
            std::lower_bound(nodeNames.begin(), nodeNames.end(), node,
                             [](const auto& named, std::uint64_t n) { return named.first < n; }) -
            nodeNames.begin());
    }
    [[nodiscard]] std::string_view nodeName(std::uint64_t node) const {
        const std::size_t at = firstNameFrom(node);
        return at < nodeNames.size() && nodeNames[at].first == node
                   ? std::string_view(nodeNames[at].second)
                   : std::string_view();
    }

    [[nodiscard]] std::uint64_t headlightNode() const { return nodes.size() + totals.lodNodes; }

    // fn(light, index) for each light that is on, in list order: the
    // headlight is light 0.
    template <class Fn> void forEachLight(Fn fn) const {
        std::uint64_t index = 1;
        for (const Light* l = world.lights; l; l = l->next)
            if (l->lightFlags & LIGHT_ON) fn(*l, index++);
    }

    // The material of a polygon, made when it is the first of its kind;
    // -1 when storage runs out.
    std::int32_t materialOf(const SurfaceMap* map, std::int32_t colorIndex, bool oneSided) {
        const MaterialSlot at = materialSlot(map, colorIndex, oneSided);
        const bool noMap = at.noMap;
        const Surface* s = at.surface;
        const int finish = at.finish;
        std::int32_t& m = slotMaterial[at.slot];
        if (m >= 0) return m;
        // A map entry without a Surface is drawn black, as in the VRML output.
        const Color c =
            noMap ? Color{VRML_DEFAULT_DIFFUSE, VRML_DEFAULT_DIFFUSE, VRML_DEFAULT_DIFFUSE}
            : s   ? hueColor(*settings.palette, s->hue)
                  : Color{};
        for (std::size_t i = 0; i < materials.size(); ++i) {
            const Material& known = materials[i];
            if (known.finish == finish && known.emissive == !noMap &&
                known.doubleSided == !oneSided && known.color.red == c.red &&
                known.color.green == c.green && known.color.blue == c.blue) {
                m = static_cast<std::int32_t>(i);
                return m;
            }
        }
        if (!tryAppend(materials, Material{c, finish, !noMap, !oneSided, s, noMap})) return -1;
        const std::size_t keys = materials.size() * KEYS_PER_MATERIAL;
        if (!tryResize(groupAt, keys) || !tryResize(groupLargest, keys) ||
            !tryResize(groupStamp, keys, 0)) {
            materials.pop_back();
            return -1;
        }
        m = static_cast<std::int32_t>(materials.size() - 1);
        return m;
    }

    // Forgets the materials from the first'th on (made for a shape that is
    // left out).
    void dropMaterials(std::size_t first) {
        materials.erase(materials.begin() + static_cast<std::ptrdiff_t>(first), materials.end());
        for (std::int32_t& m : slotMaterial)
            if (m >= static_cast<std::int32_t>(first)) m = -1;
    }

    // The group key of a polygon that is written; -1 when storage runs out.
    std::int64_t keyOf(std::int32_t colorIndex, int kind, const SurfaceMap* map, Side side) {
        const std::int32_t material = materialOf(map, colorIndex, side != Side::BOTH);
        if (material < 0) return -1;
        return static_cast<std::int64_t>(
            groupKey(static_cast<std::size_t>(material), kind, side == Side::PAIR_SECOND));
    }

    // Appends the Rep's (kind, material) pairs, in order of first use, to
    // allGroups, its polygons' primitives to polygonGroups when it has more
    // than one, and its RepInfo to repInfos, and sets aside what the writing
    // passes need for it, so that they need no storage; adds to counted the
    // length of the texts that the sizing of the JSON takes from the Rep
    // (Writer::collectedText). False when storage runs out (what was
    // appended is then the caller's to drop).
    bool collectRep(const Rep& rep, const Segment& segment, const SurfaceMap* map,
                    std::uint64_t& counted) {
        RepInfo info;
        info.rep = &rep;
        info.partNamed = namedByPart(segment);
        if (rep.vertices.size() > 0xFFFFFFFF) tooLarge = true; // 12 bytes each
        info.hasNormals = usableNormals(rep);
        const std::size_t firstGroup = allGroups.size(), firstPolygon = polygonGroups.size();
        if (firstPolygon > 0xFFFFFFFF) tooLarge = true; // RepInfo::firstEntry
        std::uint64_t faces = 0;
        for (std::int32_t p = rep.polygons; p != NO_POLYGON && faces <= FLAT_NORMALS_MAX_FACES;
             p = polygonAt(rep, p).next)
            if (polygonAt(rep, p).pointCount >= 3) ++faces;
        const bool flat = !info.hasNormals && faces <= FLAT_NORMALS_MAX_FACES;
        ++stamp;
        ownBoxes.clear();
        bool fits = true;
        std::size_t usable = 0; // polygons of the main list that are written
        // Each polygon's primitive, in 4 bits while they are few; past that
        // the entries so far are widened to 8 bits, then 16. None are kept
        // while every polygon so far is of the first primitive.
        unsigned bits = 4;
        std::size_t noted = 0; // entries
        bool noting = false;
        // The entry list with room for `more` entries after those noted, in
        // at least `wanted` bits, the entries so far widened to them (the
        // first ones, while none was kept, are 0); null when storage runs out.
        const auto entriesWithRoom = [&](std::size_t more, unsigned wanted) -> std::uint8_t* {
            noting = true;
            const unsigned widened = std::max(bits, wanted);
            const std::size_t needed = firstPolygon + entryBytes(noted + more, widened);
            if (needed > polygonGroups.size()) {
                // Room for the whole list at once where it fits, zero past
                // the entries; the list is cut to its entries once the Rep is
                // gone through.
                if (!room(polygonGroups, needed)) return nullptr;
                const std::size_t whole =
                    firstPolygon +
                    entryBytes(std::max(noted + more, rep.polygonStore.size()), widened);
                polygonGroups.resize(std::max(needed, std::min(polygonGroups.capacity(), whole)),
                                     0);
            }
            std::uint8_t* at = polygonGroups.data() + firstPolygon;
            if (widened != bits) {
                // From the end: no entry is overwritten before it is read.
                for (std::size_t i = noted; i-- > 0;) {
                    const std::uint32_t old = loadEntry(at, i, bits);
                    storeEntry(at, i, widened, old == noEntry(bits) ? noEntry(widened) : old);
                }
                bits = widened;
            }
            return at;
        };
        const auto bitsFor = [](std::uint32_t k) {
            return k == NO_GROUP || k < noEntry(4) ? 4u : k < noEntry(8) ? 8u : 16u;
        };
        const auto note = [&](std::uint32_t k) {
            if (!noting && k == 0) {
                ++noted;
                return true;
            }
            std::uint8_t* at = entriesWithRoom(1, bitsFor(k));
            if (!at) return false;
            storeEntry(at, noted++, bits, k == NO_GROUP ? noEntry(bits) : k);
            return true;
        };
        // The primitive of a polygon of the key at hand, made when it is the
        // first of its key; NO_GROUP when storage runs out.
        const auto groupOf = [&](std::size_t key, int kind, Side side) {
            if (groupStamp[key] != stamp) {
                Group g;
                g.material = static_cast<std::uint16_t>(key / KEYS_PER_MATERIAL);
                g.kind = static_cast<std::uint8_t>(kind);
                g.pairSecond = side == Side::PAIR_SECOND;
                g.layout = g.kind == KIND_POINT          ? Layout::LISTED
                           : g.kind == KIND_FACE && flat ? Layout::FLAT
                                                         : Layout::SHARED;
                if (!tryAppend(allGroups, g) || !tryAppend(ownBoxes, Box{})) return NO_GROUP;
                groupStamp[key] = stamp;
                groupAt[key] = static_cast<std::uint32_t>(allGroups.size() - 1 - firstGroup);
                groupLargest[key] = 0;
            }
            return groupAt[key];
        };
        // Whether the places so far hold the polygon store from its end down.
        bool reversed = rep.polygons == static_cast<std::int64_t>(rep.polygonStore.size()) - 1;
        std::int32_t expected = rep.polygons;
        const auto collectPolygon = [&](std::int32_t p, Side side, std::int64_t largest) {
            if (!fits) return;
            if (p != expected) reversed = false;
            --expected;
            if (largest < 0) {
                info.allUsable = false;
                fits = note(NO_GROUP);
                return;
            }
            ++usable;
            const Polygon& polygon = polygonAt(rep, p);
            const int kind = kindOf(polygon);
            KnownKey& known = knownKeys[knownKeySlot(polygon.colorIndex, kind, side)];
            if (known.stamp != stamp || polygon.colorIndex != known.colorIndex ||
                kind != known.kind || side != known.side) {
                const std::int64_t foundKey = keyOf(polygon.colorIndex, kind, map, side);
                if (foundKey < 0) {
                    fits = false;
                    return;
                }
                known = {stamp, polygon.colorIndex, kind, side, static_cast<std::size_t>(foundKey)};
            }
            const std::size_t key = known.key;
            const std::uint32_t k = groupOf(key, kind, side);
            if (k == NO_GROUP || !note(k)) {
                fits = false;
                return;
            }
            Group& group = allGroups[firstGroup + k];
            if (group.layout == Layout::SHARED) {
                if (!addCount(group.count, indexCountOf(polygon))) tooLarge = true;
                groupLargest[key] = std::max(groupLargest[key], static_cast<std::int32_t>(largest));
                return;
            }
            if (group.layout == Layout::FLAT) ++group.faces; // at most FLAT_NORMALS_MAX_FACES
            if (!addCount(group.count, polygon.pointCount)) tooLarge = true;
            if (boxesInCollect())
                for (const std::int32_t i : polygonPoints(rep, p))
                    growBox(ownBoxes[k], rep.vertices[static_cast<std::size_t>(i)]);
        };
        // A long list goes in ranges on the threads (collectInRanges), each
        // range's kinds of polygon taken in order here.
        const auto collectRange = [&](const RangeScan& scan) -> bool {
            std::array<std::uint32_t, RANGE_KINDS> kinds;
            for (std::size_t j = 0; j < scan.found.size() && fits; ++j) {
                const RangeKind& found = scan.found[j];
                const std::int64_t foundKey = keyOf(found.colorIndex, found.kind, map, found.side);
                const std::uint32_t k = foundKey < 0 ? NO_GROUP
                                                     : groupOf(static_cast<std::size_t>(foundKey),
                                                               found.kind, found.side);
                if (k == NO_GROUP) {
                    fits = false;
                    break;
                }
                kinds[j] = k;
                const auto key = static_cast<std::size_t>(foundKey);
                // A range holds no points and its Rep no FLAT faces: SHARED.
                if (!addCount(allGroups[firstGroup + k].count, found.indexCount)) tooLarge = true;
                groupLargest[key] = std::max(groupLargest[key], found.largest);
            }
            if (!fits) return false;
            // The range's entries noted at once, in the bits its largest needs.
            std::uint32_t most = 0;
            for (std::size_t j = 0; j < scan.found.size(); ++j) most = std::max(most, kinds[j]);
            const bool leftOut = scan.usable < scan.places;
            if (leftOut) info.allUsable = false;
            if (!noting && most == 0 && !leftOut) {
                noted += scan.places;
            } else {
                std::uint8_t* at = entriesWithRoom(scan.places, bitsFor(most));
                if (!at) {
                    fits = false;
                    return false;
                }
                const std::uint32_t none = noEntry(bits);
                for (std::size_t i = 0; i < scan.places; ++i) {
                    const std::uint8_t j = scan.kinds[i];
                    storeEntry(at, noted++, bits, j == NOT_WRITTEN ? none : kinds[j]);
                }
            }
            usable += scan.usable;
            return fits;
        };
        if (!flat && settings.threads > 1 && rep.polygonStore.size() >= PARALLEL_MIN_ITEMS) {
            const CollectedRanges ranges = collectInRanges(
                rep, settings.threads, collectRange,
                [&](std::int32_t first, std::size_t count, bool firstIsSecond, bool& endsInPair) {
                    expected = first; // the places before were checked as they were taken
                    endsInPair = forEachListedIn(rep, first, count, firstIsSecond, collectPolygon);
                    return fits;
                });
            if (ranges == CollectedRanges::NOT_IN_RANGES)
                forEachListed(rep, collectPolygon);
            else
                reversed = reversed && ranges == CollectedRanges::REVERSED_STORE;
        } else {
            forEachListed(rep, collectPolygon);
            reversed = reversed && expected == NO_POLYGON;
        }
        if (!fits) return false;
        info.reversedStore = reversed;
        info.groupCount = static_cast<std::uint16_t>(allGroups.size() - firstGroup);
        // The texts counted for the sizing of the JSON, added to the
        // Writer's counts once the Rep is kept.
        std::uint64_t boxText = 0, nameText = 0;
        for (std::size_t k = firstGroup; k < allGroups.size(); ++k) {
            Group& g = allGroups[k];
            if (g.layout == Layout::SHARED)
                info.shared = true;
            else
                info.anyOwn = true;
            if (g.layout == Layout::FLAT) info.anyFlat = true;
            const std::uint64_t largest =
                g.layout == Layout::SHARED ? static_cast<std::uint64_t>(groupLargest[groupKey(g)])
                                           : ownVerticesOf(g) - 1;
            g.wide = largest > MAX_SHORT_INDEX;
            if (g.layout != Layout::SHARED && boxesInCollect()) {
                const Box& box = ownBoxes[k - firstGroup];
                char text[JsonOut::FLOAT_ROOM];
                for (int a = 0; a < 3; ++a)
                    boxText += static_cast<std::uint64_t>(sizing.floatAt(text, box.low[a]) - text) +
                               static_cast<std::uint64_t>(sizing.floatAt(text, box.high[a]) - text);
            }
        }
        if (!info.shared) info.hasNormals = false;
        if (info.groupCount) {
            ++totals.meshes;
            const std::uint64_t before = sizing.size();
            if (info.partNamed && !tryAppend(partNames, &segment)) return false;
            {
                ObjectOut mesh(sizing);
                putName(mesh, info.partNamed ? std::string_view(segment.name)
                                             : std::string_view(rep.name));
            }
            nameText = sizing.size() - before - 2; // less the braces
            info.named = nameText > 0;
            if (info.shared) {
                Box box;
                for (const Vector& v : rep.vertices) growBox(box, v);
                if (!tryAppend(sharedBoxes, box)) return false;
            }
        }
        // A Rep of one primitive, all of its list, goes through its list
        // alone: the entries are not kept.
        info.entryBits = static_cast<std::uint8_t>(bits);
        info.listed = !onePrimitive(info);
        info.firstEntry = static_cast<std::uint32_t>(firstPolygon);
        // A Rep of more than one primitive, or with polygons left out, met
        // a polygon of another than the first: its entries are all noted.
        polygonGroups.resize(info.listed && noting ? firstPolygon + entryBytes(noted, bits)
                                                   : firstPolygon);
        // forEachByGroup's sorting, for many primitives.
        if (info.groupCount > FEW_GROUPS &&
            (!room(polygonsByGroup, usable) || !room(groupStart, std::size_t{info.groupCount} + 1)))
            return false;
        if (!tryAppend(repInfos, info)) return false;
        counted += boxText + nameText;
        return true;
    }

    // Widens box to take vertex v's output position.
    void growBox(Box& box, const Vector& v) const { ::growBox(box, v, scale); }

    // collectRep for a Rep that a thread went through (scanRep), with the
    // own boxes' values counted by the count of the accessors.
    bool collectScanned(const Rep& rep, const Segment& segment, const SurfaceMap* map,
                        const ScanRun& run, const RepScan& scan, std::uint64_t& counted) {
        RepInfo info;
        info.rep = &rep;
        info.partNamed = namedByPart(segment);
        if (rep.vertices.size() > 0xFFFFFFFF || scan.tooLarge) tooLarge = true;
        info.hasNormals = scan.hasNormals;
        info.allUsable = scan.allUsable;
        info.reversedStore = scan.reversedStore;
        const std::size_t firstGroup = allGroups.size(), firstPolygon = polygonGroups.size();
        if (firstPolygon > 0xFFFFFFFF) tooLarge = true; // RepInfo::firstEntry
        // The kinds in order of first use, each the primitive of its
        // (material, kind, half): kinds of different slots whose materials
        // are one share the primitive of the first.
        std::array<std::uint8_t, FEW_GROUPS> groupOfKind{};
        std::array<std::size_t, FEW_GROUPS> keys{};
        std::array<std::int32_t, FEW_GROUPS> largest{};
        std::size_t groupCount = 0;
        for (std::size_t j = 0; j < scan.kindCount; ++j) {
            const ScannedKind& f = run.kinds[scan.firstKind + j];
            const std::int64_t foundKey = keyOf(f.colorIndex, f.kind, map, f.side);
            if (foundKey < 0) return false;
            const auto key = static_cast<std::size_t>(foundKey);
            std::size_t k = 0;
            while (k < groupCount && keys[k] != key) ++k;
            if (k == groupCount) {
                Group g;
                g.material = static_cast<std::uint16_t>(key / KEYS_PER_MATERIAL);
                g.kind = static_cast<std::uint8_t>(f.kind);
                g.pairSecond = f.side == Side::PAIR_SECOND;
                g.layout = f.layout;
                if (!tryAppend(allGroups, g)) return false;
                keys[groupCount++] = key;
            }
            Group& g = allGroups[firstGroup + k];
            if (!addCount(g.count, f.count)) tooLarge = true;
            g.faces =
                static_cast<std::uint16_t>(g.faces + f.faces); // at most FLAT_NORMALS_MAX_FACES
            largest[k] = std::max(largest[k], f.largest);
            groupOfKind[j] = static_cast<std::uint8_t>(k);
        }
        info.groupCount = static_cast<std::uint16_t>(groupCount);
        info.listed = !onePrimitive(info);
        // Each place's primitive in the bits the last one needs.
        const auto most = static_cast<std::uint32_t>(groupCount ? groupCount - 1 : 0);
        const unsigned bits = most < noEntry(4) ? 4u : most < noEntry(8) ? 8u : 16u;
        info.entryBits = static_cast<std::uint8_t>(bits);
        info.firstEntry = static_cast<std::uint32_t>(firstPolygon);
        if (info.listed) {
            if (!tryResize(polygonGroups, firstPolygon + entryBytes(scan.places, bits), 0))
                return false;
            std::uint8_t* at = polygonGroups.data() + firstPolygon;
            for (std::size_t i = 0; i < scan.places; ++i) {
                const std::uint8_t j = run.places[scan.firstPlace + i];
                storeEntry(at, i, bits, j == NOT_WRITTEN ? noEntry(bits) : groupOfKind[j]);
            }
        }
        for (std::size_t k = 0; k < groupCount; ++k) {
            Group& g = allGroups[firstGroup + k];
            if (g.layout == Layout::SHARED)
                info.shared = true;
            else
                info.anyOwn = true;
            if (g.layout == Layout::FLAT) info.anyFlat = true;
            const std::uint64_t largestIndex = g.layout == Layout::SHARED
                                                   ? static_cast<std::uint64_t>(largest[k])
                                                   : ownVerticesOf(g) - 1;
            g.wide = largestIndex > MAX_SHORT_INDEX;
        }
        if (!info.shared) info.hasNormals = false;
        std::uint64_t nameText = 0;
        if (groupCount) {
            ++totals.meshes;
            if (info.partNamed && !tryAppend(partNames, &segment)) return false;
            nameText = scan.nameText;
            info.named = nameText > 0;
            if (info.shared && !tryAppend(sharedBoxes, scan.sharedBox)) return false;
        }
        // The accessors' table of boxes has room for every Rep's primitives.
        if (!room(ownBoxes, groupCount) || !tryAppend(repInfos, info)) return false;
        counted += nameText;
        return true;
    }

    // The boxes of the own vertices of a Rep's primitives (FLAT, LISTED),
    // into boxes, one per primitive: one walk of its list, in any order, as
    // a box is the same in any. Reads the writer's tables alone, so threads
    // may find boxes of different Reps at once.
    void findOwnBoxes(const RepInfo& info, std::span<const Group> of, Box* boxes) const {
        std::fill(boxes, boxes + of.size(), Box{});
        const Rep& rep = *info.rep;
        std::size_t i = 0;
        for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next, ++i) {
            const std::uint32_t k = info.listed ? entryGroup(info, i) : 0;
            if (k == NO_GROUP || of[k].layout == Layout::SHARED) continue;
            for (const std::int32_t v : polygonPoints(rep, p))
                growBox(boxes[k], rep.vertices[static_cast<std::size_t>(v)]);
        }
    }

    // visit(info, place, groups) for every Rep with a mesh, in node order,
    // groups its primitives; returns the place past the last, the totals of
    // the buffer views and the accessors. Reads the writer's tables alone.
    template <class Visit> RepPlace forEachRep(Visit visit) const {
        RepPlace at;
        std::size_t firstGroup = 0;
        for (const RepInfo& info : repInfos) {
            if (info.groupCount == 0) continue;
            const auto groups =
                std::span<const Group>(allGroups).subspan(firstGroup, info.groupCount);
            firstGroup += info.groupCount;
            at.shared = info.shared;
            at.sharedNormals = info.hasNormals;
            const RepPlace next = placeGroups(info, groups, at);
            visit(info, at, groups);
            at = next;
        }
        return at;
    }

    // The primitive of the polygon at place i of a listed Rep's list;
    // NO_GROUP for one that is not written.
    [[nodiscard]] std::uint32_t entryGroup(const RepInfo& info, std::size_t i) const {
        const std::uint32_t k =
            loadEntry(polygonGroups.data() + info.firstEntry, i, info.entryBits);
        return k == noEntry(info.entryBits) ? NO_GROUP : k;
    }

    // visit(k, p) for every written polygon p of a Rep of the primitives
    // `groups`, k its primitive, the primitives in order and each one's
    // polygons in list order. Reads the writer's tables alone unless the Rep
    // sorts its polygons (sortsByGroup).
    template <class Visit>
    void forEachByGroup(const RepInfo& info, std::span<const Group> groups, Visit visit) {
        if (!info.listed) {
            // One primitive: every polygon of the main list, in list order.
            forEachPlace(info, [&](std::size_t, std::int32_t p) { visit(std::size_t{0}, p); });
            return;
        }
        const auto groupAtEntry = [&](std::size_t i) { return entryGroup(info, i); };
        if (groups.size() <= FEW_GROUPS) {
            // Once through the list for each primitive.
            for (std::uint32_t k = 0; k < groups.size(); ++k) {
                if (info.reversedStore && info.entryBits == 4) {
                    const std::size_t count = info.rep->polygonStore.size();
                    forEachEntryOf(
                        polygonGroups.data() + info.firstEntry, 0, count, k, [&](std::size_t i) {
                            visit(std::size_t{k}, static_cast<std::int32_t>(count - 1 - i));
                        });
                    continue;
                }
                forEachPlace(info, [&](std::size_t i, std::int32_t p) {
                    if (groupAtEntry(i) == k) visit(std::size_t{k}, p);
                });
            }
            return;
        }
        // The polygons sorted by primitive, each primitive's in list order,
        // by counting, within the room that collectRep set aside.
        groupStart.assign(groups.size() + 1, 0);
        forEachPlace(info, [&](std::size_t i, std::int32_t) {
            const std::uint32_t k = groupAtEntry(i);
            if (k != NO_GROUP) ++groupStart[k + 1];
        });
        for (std::size_t g = 1; g < groupStart.size(); ++g) groupStart[g] += groupStart[g - 1];
        polygonsByGroup.resize(groupStart.back());
        forEachPlace(info, [&](std::size_t i, std::int32_t p) {
            const std::uint32_t k = groupAtEntry(i);
            if (k != NO_GROUP) polygonsByGroup[groupStart[k]++] = p;
        });
        std::size_t k = 0, n = 0;
        for (const std::int32_t p : polygonsByGroup) {
            while (n >= groupStart[k]) ++k; // groupStart[k] is now the end of primitive k
            visit(k, p);
            ++n;
        }
    }
};

std::uint64_t repCount(const Shape& shape) {
    std::uint64_t n = 0;
    for (const Rep* rep = shape.reps; rep; rep = rep->next) ++n;
    return n;
}

std::uint32_t levelsOf(const Shape& shape, bool allLevels) {
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(repCount(shape), allLevels ? ~0ull : 1));
}

// The names of the nodes in the order they are written, each made unique
// among those before it: a Segment's name, "headlight", "light_" and
// "camera_" with the names of lights and cameras; every name as UTF-8
// (utf8Text). A name that finds no storage is left out.
void nameNodes(Writer& w) {
    UniqueNames names;
    const auto name = [&](std::uint64_t node, std::string_view prefix, std::string_view given) {
        if (!hasName(given)) return;
        const bool taken = runGuarded([&] {
            std::string text(prefix);
            text += utf8Text(given);
            std::string unique = names.take(std::move(text));
            w.nodeNames.emplace_back(node, std::move(unique));
        });
        if (!taken) ++w.namesLeftOut;
    };
    for (std::size_t i = 0; i < w.nodes.size(); ++i) {
        if (i + RECORDS_AHEAD < w.nodes.size()) {
            const Segment& later = *w.nodes[i + RECORDS_AHEAD].segment;
            FETCH_AHEAD(&later.name);
        }
        name(i, {}, w.nodes[i].segment->name);
    }
    const std::uint64_t headlight = w.headlightNode();
    name(headlight, {}, "headlight");
    w.forEachLight(
        [&](const Light& l, std::uint64_t light) { name(headlight + light, "light_", l.name); });
    std::uint64_t camera = headlight + w.totals.lights;
    forEachCameraInOrder(w.world, [&](const Camera& c) { name(camera++, "camera_", c.name); });
}

// The number of written Segments: those that isWrittenSegment takes, under
// parents that it takes.
std::size_t writtenSegmentCount(const Segment* first) {
    std::size_t count = 0;
    const Segment* s = first;
    while (s) {
        if (isWrittenSegment(*s)) {
            ++count;
            if (s->firstChild) {
                s = s->firstChild;
                continue;
            }
        }
        while (!s->nextSibling) {
            s = s->parent;
            if (!s) return count;
        }
        s = s->nextSibling;
    }
    return count;
}

// With threads, the nodes in runs of SCAN_NODES, their Reps gone through on
// the threads and collectNode(i, run, cursor) called for every node in
// order; false, with nothing done, for one thread, few nodes, or no room
// for the runs.
template <class CollectNode> bool collectInRuns(Writer& w, CollectNode collectNode) {
    const std::size_t nodes = w.nodes.size();
    if (w.settings.threads <= 1 || nodes < 4 * SCAN_NODES) return false;
    const std::size_t helpers = static_cast<std::size_t>(w.settings.threads) - 1;
    const std::size_t slots = 2 * (helpers + 1);
    std::unique_ptr<ScanRun[]> runs;
    const bool made = tryGrow(true, [&] {
        runs = std::make_unique<ScanRun[]>(slots);
        for (std::size_t s = 0; s < slots; ++s) {
            runs[s].reps.reserve(2 * SCAN_NODES);
            runs[s].kinds.reserve(8 * SCAN_NODES);
            runs[s].places.reserve(64 * SCAN_NODES);
        }
    });
    OrderedPipeline pipeline;
    if (!made || !tryGrow(true, [&] { pipeline.reserve(helpers, slots); })) return false;
    const std::span<const NodePlan> plans(w.nodes);
    // Every run is used (use never stops the run): nothing to learn from
    // its result.
    (void)runPipeline(
        pipeline,
        [&](std::size_t b, std::size_t s) {
            runs[s].firstNode = b * SCAN_NODES;
            runs[s].endNode = std::min(nodes, runs[s].firstNode + SCAN_NODES);
            return runs[s].endNode == nodes;
        },
        [&](std::size_t, std::size_t s) {
            scanNodes(plans, w.settings.allLevels, w.scale, runs[s]);
        },
        [&](std::size_t, std::size_t s) {
            std::size_t cursor = 0;
            for (std::size_t i = runs[s].firstNode; i < runs[s].endNode; ++i)
                collectNode(i, &runs[s], cursor);
            return true;
        },
        noteStorageExhausted);
    return true;
}

// Lists the written Segments, sizes everything and numbers the nodes, the
// meshes and the materials. A shape whose tables find no storage is left
// out whole (its Segment's node stays, without a mesh). False when not even
// the list of the nodes fits.
bool plan(Writer& w) {
    // Reserved whole, so that a scene of many nodes needs them once, not
    // twice while the list doubles.
    const std::size_t segments = writtenSegmentCount(w.world.rootSegments);
    if (segments > MAX_NODES || !room(w.nodes, segments)) return false;
    for (const Segment* s = w.world.rootSegments; s; s = s->nextSibling)
        if (isWrittenSegment(*s) && !tryAppend(w.nodes, NodePlan{s})) return false;
    w.totals.roots = w.nodes.size();
    // Breadth first: the children of each node take the next free numbers.
    for (std::size_t i = 0; i < w.nodes.size(); ++i) {
        if (i + RECORDS_AHEAD < w.nodes.size()) FETCH_AHEAD(w.nodes[i + RECORDS_AHEAD].segment);
        const std::size_t firstChild = w.nodes.size();
        for (const Segment* c = w.nodes[i].segment->firstChild; c; c = c->nextSibling)
            if (isWrittenSegment(*c) && !tryAppend(w.nodes, NodePlan{c})) return false;
        w.nodes[i].childCount = static_cast<std::uint32_t>(w.nodes.size() - firstChild);
    }
    // The levels of detail follow the Segments' nodes, each shape's side by side.
    const std::uint64_t firstLevelNode = w.nodes.size();
    std::uint64_t nextLevel = firstLevelNode;
    OutputPoint low, high;
    // The Reps written, and bounds of their primitives and their polygons'
    // entries: reserved whole too where it fits (the part never used is
    // never touched); else the lists grow as they go.
    std::size_t reps = 0, groupBound = 0, entryBound = 0;
    for (std::size_t i = 0; i < w.nodes.size(); ++i) {
        const NodePlan& n = w.nodes[i];
        if (i + 2 * DATA_AHEAD < w.nodes.size()) FETCH_AHEAD(w.nodes[i + 2 * DATA_AHEAD].segment);
        if (i + DATA_AHEAD < w.nodes.size()) FETCH_AHEAD(w.nodes[i + DATA_AHEAD].segment->shape);
        if (i + DATA_AHEAD / 2 < w.nodes.size()) {
            const Shape* later = w.nodes[i + DATA_AHEAD / 2].segment->shape;
            if (later) FETCH_AHEAD(later->reps);
        }
        if (!n.segment->shape) continue;
        const Rep* rep = n.segment->shape->reps;
        for (std::uint64_t level = 0; rep && (level < 1 || w.settings.allLevels);
             ++level, rep = rep->next) {
            ++reps;
            groupBound += std::min(rep->polygonStore.size(), 2 * SLOTS * KEYS_PER_MATERIAL);
            entryBound += rep->polygonStore.size();
        }
    }
    if (reps > MAX_NODES) return false;
    (void)room(w.repInfos, reps);
    // A Rep has few primitives for its polygons, as a rule: the bound of
    // many large Reps is not set aside whole.
    (void)room(w.allGroups, std::min(groupBound, 8 * reps + 65536));
    (void)room(w.polygonGroups, entryBound);
    // Collects the node at i, its Reps gone through in `run` from
    // run->reps[cursor] on when it is given.
    const auto collectNode = [&](std::size_t i, const ScanRun* run, std::size_t& cursor) {
        NodePlan& n = w.nodes[i];
        if (i + 3 * DATA_AHEAD < w.nodes.size()) {
            const char* later = reinterpret_cast<const char*>(w.nodes[i + 3 * DATA_AHEAD].segment);
            FETCH_AHEAD(later);
            FETCH_AHEAD(later + 64);
            FETCH_AHEAD(later + 128);
        }
        if (i + 2 * DATA_AHEAD < w.nodes.size()) {
            const Segment& later = *w.nodes[i + 2 * DATA_AHEAD].segment;
            FETCH_AHEAD(later.shape);
            FETCH_AHEAD(later.surfaceMap);
        }
        if (i + DATA_AHEAD < w.nodes.size()) {
            const Shape* later = w.nodes[i + DATA_AHEAD].segment->shape;
            if (later && later->reps) {
                FETCH_AHEAD(later->reps);
                FETCH_AHEAD(reinterpret_cast<const char*>(later->reps) + 64);
            }
        }
        if (i + DATA_AHEAD / 2 < w.nodes.size()) {
            const Shape* later = w.nodes[i + DATA_AHEAD / 2].segment->shape;
            if (later && later->reps) {
                FETCH_AHEAD(later->reps->vertices.data());
                FETCH_AHEAD(later->reps->polygonStore.data());
                FETCH_AHEAD(later->reps->pointStore.bytes.data());
            }
        }
        const Shape* shape = n.segment->shape;
        if (!shape) return;
        const std::size_t firstRep = w.repInfos.size();
        n.levels = levelsOf(*shape, w.settings.allLevels);
        const std::size_t firstScan = cursor;
        cursor += n.levels;
        const std::size_t groupsBefore = w.allGroups.size(), materialsBefore = w.materials.size();
        const std::size_t entriesBefore = w.polygonGroups.size();
        const std::size_t boxesBefore = w.sharedBoxes.size(), partNamesBefore = w.partNames.size();
        const std::uint64_t meshesBefore = w.totals.meshes;
        std::uint64_t counted = 0; // the shape's part of Writer::collectedText
        const SurfaceMap* map = segmentSurfaceMap(*n.segment);
        bool fits = true;
        const Rep* rep = shape->reps;
        for (std::uint64_t level = 0; level < n.levels && fits; ++level, rep = rep->next) {
            const std::size_t at = firstScan + level;
            const RepScan* scan = run && at < run->reps.size() ? &run->reps[at] : nullptr;
            fits = scan && !scan->again
                       ? w.collectScanned(*rep, *n.segment, map, *run, *scan, counted)
                       : w.collectRep(*rep, *n.segment, map, counted);
        }
        if (!fits) {
            // Nothing of the shape is written: what it took is given back.
            w.allGroups.resize(groupsBefore);
            w.sharedBoxes.resize(boxesBefore);
            w.partNames.resize(partNamesBefore);
            w.polygonGroups.resize(entriesBefore);
            w.repInfos.resize(firstRep);
            w.dropMaterials(materialsBefore);
            w.totals.meshes = meshesBefore;
            n.levels = 0;
            ++w.shapesLeftOut;
            return;
        }
        w.collectedText += counted;
        if (n.levels > 1) nextLevel += n.levels;
        const OutputPoint c =
            mirroredPoint(transformPoint(n.segment->world, shapeCenter(*shape)), w.scale);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) return;
        if (!w.hasMiddle) low = high = c;
        low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
        w.hasMiddle = true;
    };
    if (!collectInRuns(w, collectNode)) {
        std::size_t cursor = 0;
        for (std::size_t i = 0; i < w.nodes.size(); ++i) collectNode(i, nullptr, cursor);
    }
    w.totals.lodNodes = nextLevel - firstLevelNode;
    w.anyLod = w.totals.lodNodes > 0;
    if (w.hasMiddle) w.middle = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    const RepPlace end =
        w.forEachRep([](const RepInfo&, const RepPlace&, std::span<const Group>) {});
    w.totals.vertices = end.firstVertex;
    w.totals.normals = end.firstNormal;
    w.totals.indexBytes = end.indexByte;
    w.totals.accessors = end.firstAccessor;
    w.totals.lights = 1;
    w.forEachLight([&](const Light&, std::uint64_t) { ++w.totals.lights; });
    for (const Camera* c = w.world.cameras; c; c = c->next) ++w.totals.cameras;
    nameNodes(w);
    return true;
}

// ---- JSON ----

// Text of constant pieces and numbers written straight into the room of a
// JsonOut or of a block's buffer (BlockText), for the records a scene has
// one of per primitive; the same text as ObjectOut and the put functions
// write. Counting, constant pieces and numbers are only counted; floats
// are written into the room, to be counted.
template <class Out> struct Piece {
    Out& out;
    char* at;
    bool counting;

    explicit Piece(Out& j, std::size_t room) : out(j), at(j.room(room)), counting(j.counting()) {}
    template <std::size_t N> void text(const char (&s)[N]) {
        if (!counting) std::memcpy(at, s, N - 1);
        at += N - 1;
    }
    // A comma before every element of a list but the first.
    void comma(bool& first) {
        if (!first) text(",");
        first = false;
    }
    void number(std::uint64_t v) { at = counting ? at + jsonUintLength(v) : jsonUintAt(at, v); }
    void floats(const float* v) {
        *at++ = '[';
        for (int a = 0; a < 3; ++a) {
            if (a) *at++ = ',';
            at = out.floatAt(at, v[a]);
        }
        *at++ = ']';
    }
    // Counting: the brackets and commas of three values whose texts are
    // counted elsewhere.
    void floatsCountedElsewhere() { at += 4; }
    // An array of values, each as putJsonFloat writes it, with room for
    // each of JsonOut::FLOAT_ROOM.
    void values(std::initializer_list<double> v) {
        *at++ = '[';
        bool first = true;
        for (const double x : v) {
            if (!first) *at++ = ',';
            first = false;
            at = out.floatAt(at, x);
        }
        *at++ = ']';
    }
    void end() { out.commit(at); }
};

// A block's buffer as Piece writes into it, with float texts of its
// thread's own; it counts what it keeps.
struct BlockText {
    TextBuffer& buffer;
    FloatTexts& floats;
    std::uint64_t kept = 0;
    char* start = nullptr;

    [[nodiscard]] char* room(std::size_t n) { return start = buffer.room(n); }
    void commit(char* end) {
        buffer.commit(end);
        kept += static_cast<std::uint64_t>(end - start);
    }
    [[nodiscard]] static bool counting() { return false; }
    [[nodiscard]] char* floatAt(char* at, double v) { return floats.at(at, v); }
};

// Counts text as Piece writes it, without a JsonOut: the accessors are
// counted from the writer's tables alone.
struct JsonCount {
    FloatTexts floats;
    std::uint64_t count = 0;
    char scratch[JsonOut::MAX_ROOM];

    [[nodiscard]] char* room(std::size_t) { return scratch; }
    void commit(const char* end) { count += static_cast<std::uint64_t>(end - scratch); }
    [[nodiscard]] static constexpr bool counting() { return true; }
    [[nodiscard]] char* floatAt(char* at, double v) { return floats.at(at, v); }
};

// Counting: the text of `runs` runs, run(count, b, caller) counting run b
// as written (false for a run it leaves to the calling thread), counted on
// the threads and added to json's count. False, with nothing counted,
// without room for the threads or with a single run.
template <class Run> bool countInBlocks(const Writer& w, JsonOut& json, std::size_t runs, Run run) {
    const std::size_t helpers = std::min(static_cast<std::size_t>(w.settings.threads), runs) - 1;
    const std::size_t slots = 2 * (helpers + 1);
    std::vector<std::uint64_t> lengths;
    OrderedPipeline pipeline;
    if (helpers == 0 || !tryResize(lengths, runs, std::uint64_t{0}) ||
        !tryGrow(true, [&] { pipeline.reserve(helpers, slots); }))
        return false;
    // A run that a thread leaves to the calling thread (run gives false) is
    // counted again there, in order. Every run is used (use never stops the
    // run): nothing to learn from its result.
    constexpr std::uint64_t LEFT = std::numeric_limits<std::uint64_t>::max();
    (void)runPipeline(
        pipeline, [&](std::size_t b, std::size_t) { return b + 1 == runs; },
        [&](std::size_t b, std::size_t) {
            JsonCount count;
            lengths[b] = run(count, b, false) ? count.count : LEFT;
        },
        [&](std::size_t b, std::size_t) {
            if (lengths[b] == LEFT) {
                JsonCount count;
                (void)run(count, b, true);
                lengths[b] = count.count;
            }
            return true;
        },
        noteStorageExhausted);
    std::uint64_t length = 0;
    for (const std::uint64_t n : lengths) length += n;
    json.addCount(length);
    return true;
}

// Writing: `runs` runs in blocks on the threads (output/blocks.h), written
// straight to the Output after json is flushed; run(text, b, caller)
// writes run b, false for a block it leaves to the calling thread. False,
// with nothing written, without room for the blocks' lengths.
template <class Run> bool putInBlocks(const Writer& w, JsonOut& json, std::size_t runs, Run run) {
    std::vector<std::uint64_t> lengths;
    if (!tryResize(lengths, runs, std::uint64_t{0})) return false;
    json.flush();
    Output& out = *json.output();
    FloatTexts callerFloats;
    writeBlocks(out, w.settings.threads, runs, [&](std::size_t b, TextBuffer& buffer) {
        const bool caller = &buffer == &out.scratch();
        FloatTexts threadFloats;
        BlockText text{buffer, caller ? callerFloats : threadFloats};
        if (!run(text, b, caller)) buffer.leaveToCaller();
        lengths[b] = text.kept;
    });
    std::uint64_t length = 0;
    for (const std::uint64_t n : lengths) length += n;
    json.addCount(length);
    return true;
}

void putTranslation(ObjectOut& o, const OutputPoint& t) {
    if (finiteFloat(t.x) == 0 && finiteFloat(t.y) == 0 && finiteFloat(t.z) == 0) return;
    putJsonFloats(o.key("translation"), {t.x, t.y, t.z});
}

void putRotation(ObjectOut& o, const Quaternion& q) {
    if (q.x == 0 && q.y == 0 && q.z == 0) return;
    putJsonFloats(o.key("rotation"), {q.x, q.y, q.z, q.w});
}

// The mesh of a Rep, numbered mesh, when it has one.
void putMesh(ObjectOut& o, const RepInfo& info, std::uint64_t mesh) {
    if (info.groupCount) putJsonUint(o.key("mesh"), mesh);
}

void putIndexRange(ArrayOut& list, std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) putJsonUint(list.item(), first + i);
}

// "extensions":{"KHR_lights_punctual":{"light":light}}
void putLightReference(ObjectOut& node, std::uint64_t light) {
    ObjectOut extensions(node.key("extensions"));
    ObjectOut punctual(extensions.key("KHR_lights_punctual"));
    putJsonUint(punctual.key("light"), light);
}

// The numbers from `from` on, count of them, as items of a list, the first
// one after a comma unless first; 20 numbers in the room of one piece.
template <class Out>
void putIndexItems(Out& out, bool& first, std::uint64_t from, std::uint64_t count) {
    constexpr std::uint64_t PER_PIECE = 20;
    static_assert(PER_PIECE * 21 <= JsonOut::MAX_ROOM); // 20 digits and a comma each
    for (std::uint64_t i = 0; i < count;) {
        Piece t(out, JsonOut::MAX_ROOM);
        for (const std::uint64_t end = std::min(count, i + PER_PIECE); i < end; ++i) {
            t.comma(first);
            t.number(from + i);
        }
        t.end();
    }
}

// The nodes of the written Segments from c.node up to end, the first one
// after a comma unless first: each one's local placement, its mesh when its
// Shape has one level, and its written children, then its finest level
// when it has more. The same text as ObjectOut and the put functions write.
template <class Out>
void putSegmentNodeRun(const Writer& w, Out& out, const NodeCursor& c, std::size_t end,
                       bool first) {
    NodePlaces at = c.at;
    std::size_t name = c.name;
    for (std::size_t i = c.node; i < end; at.pass(w.nodes[i], w.repInfos), ++i) {
        if (i + RECORDS_AHEAD < end) {
            const char* later = reinterpret_cast<const char*>(w.nodes[i + RECORDS_AHEAD].segment);
            FETCH_AHEAD(later);
            FETCH_AHEAD(later + 64);
        }
        const NodePlan& n = w.nodes[i];
        const Segment& s = *n.segment;
        bool firstKey = true;
        {
            Piece t(out, JsonOut::MAX_ROOM);
            t.comma(first);
            t.text("{");
            t.end();
        }
        if (name < w.nodeNames.size() && w.nodeNames[name].first == i) {
            const std::string_view text = w.nodeNames[name++].second;
            if (hasName(text)) {
                Piece t(out, JsonOut::MAX_ROOM);
                t.text("\"name\":");
                t.end();
                putJsonStringTo(out, text);
                firstKey = false;
            }
        }
        // The placement and the mesh: at most some 200 characters.
        Piece t(out, JsonOut::MAX_ROOM);
        const OutputPoint place = mirroredPoint(s.local->translation, w.scale);
        if (finiteFloat(place.x) != 0 || finiteFloat(place.y) != 0 || finiteFloat(place.z) != 0) {
            t.comma(firstKey);
            t.text("\"translation\":");
            t.values({place.x, place.y, place.z});
        }
        const Quaternion q = segmentTurn(s.local);
        if (!(q.x == 0 && q.y == 0 && q.z == 0)) {
            t.comma(firstKey);
            t.text("\"rotation\":");
            t.values({q.x, q.y, q.z, q.w});
        }
        if (n.levels == 1 && w.repInfos[at.firstRep].groupCount) {
            t.comma(firstKey);
            t.text("\"mesh\":");
            t.number(at.firstMesh);
        }
        if (!n.childCount && n.levels <= 1) {
            t.text("}");
            t.end();
            continue;
        }
        t.comma(firstKey);
        t.text("\"children\":[");
        t.end();
        bool firstChild = true;
        putIndexItems(out, firstChild, at.firstChild, n.childCount);
        if (n.levels > 1) putIndexItems(out, firstChild, at.firstLevel, 1);
        Piece close(out, JsonOut::MAX_ROOM);
        close.text("]}");
        close.end();
    }
}

// The cursor of the first node: the roots' children follow the roots, the
// levels of detail the Segments' nodes.
NodeCursor firstNodeCursor(const Writer& w) {
    NodeCursor c;
    c.at.firstChild = w.totals.roots;
    c.at.firstLevel = w.nodes.size();
    return c;
}

// Nodes per run of the Segments' nodes written on the threads: some 25 KB
// of text where each node is a mesh alone, some 300 KB where each is
// placed and turned.
constexpr std::size_t NODES_PER_RUN = 2048;

// The Segments' nodes in runs of NODES_PER_RUN (Writer::nodeRuns), found
// once, when first asked for. False, with none, for one thread, fewer
// nodes than pay for threads, or no room for them.
bool findNodeRuns(Writer& w) {
    if (!w.nodeRuns.empty()) return true;
    if (w.settings.threads <= 1 || w.nodes.size() < 4 * NODES_PER_RUN) return false;
    if (!room(w.nodeRuns, (w.nodes.size() + NODES_PER_RUN - 1) / NODES_PER_RUN)) return false;
    NodeCursor cursor = firstNodeCursor(w);
    for (std::size_t i = 0; i < w.nodes.size(); cursor.at.pass(w.nodes[i], w.repInfos), ++i) {
        if (i % NODES_PER_RUN) continue;
        cursor.node = i;
        cursor.name = w.firstNameFrom(i);
        w.nodeRuns.push_back(cursor); // room was made
    }
    return true;
}

// The Segments' nodes, on the threads in runs when there are many; counted
// without writing in the sizing pass.
void putSegmentNodes(Writer& w, JsonOut& json) {
    const bool inRuns = findNodeRuns(w);
    const auto run = [&](auto& out, std::size_t b, bool) {
        const std::size_t end = b + 1 < w.nodeRuns.size() ? w.nodeRuns[b + 1].node : w.nodes.size();
        putSegmentNodeRun(w, out, w.nodeRuns[b], end, b == 0);
        return true;
    };
    const bool done = inRuns && (json.counting() ? countInBlocks(w, json, w.nodeRuns.size(), run)
                                                 : putInBlocks(w, json, w.nodeRuns.size(), run));
    if (!done) putSegmentNodeRun(w, json, firstNodeCursor(w), w.nodes.size(), true);
}

// The nodes after the Segments' in the list of nodes: item() gives the
// JsonOut for the next, after a comma unless it is the first of the list.
struct NodeList {
    JsonOut& out;
    bool first;
    JsonOut& item() {
        if (!first) out.put(',');
        first = false;
        return out;
    }
};

// A node per level of detail of each Shape of more than one: the finest
// in the scene, the others reached through its MSFT_lod list, each with its
// screen coverage.
void putLevelNodes(const Writer& w, NodeList& nodes) {
    const double halfHeight = std::tan(CAMERA_YFOV / 2);
    NodePlaces at = firstNodeCursor(w).at;
    for (std::size_t i = 0; i < w.nodes.size(); at.pass(w.nodes[i], w.repInfos), ++i) {
        const NodePlan& n = w.nodes[i];
        if (n.levels <= 1) continue;
        const Shape& shape = *n.segment->shape;
        std::uint64_t mesh = at.firstMesh;
        for (std::uint64_t level = 0; level < n.levels; ++level) {
            ObjectOut node(nodes.item());
            if (level == 0) {
                // The fraction of the view's height that the shape's sphere
                // fills at the distance where the VRML LOD leaves each level.
                // The VRML LOD shows its last child at every distance past
                // its last range, so the last level is never culled: its
                // coverage is 0.
                const double radius = static_cast<float>(shapeRadius(shape) * w.scale);
                {
                    ObjectOut extras(node.key("extras"));
                    ArrayOut coverages(extras.key("MSFT_screencoverage"));
                    for (const Rep* lod = shape.reps; lod; lod = lod->next) {
                        if (!lod->next) {
                            putJsonFloat(coverages.item(), 0);
                            break;
                        }
                        const double range = lodRange(shape, *lod, w.scale);
                        double coverage = range > 0 ? radius / (range * halfHeight) : 1.0;
                        if (!std::isfinite(coverage)) coverage = range > 0 ? 0.0 : 1.0;
                        putJsonFloat(coverages.item(), std::clamp(coverage, 0.0, 1.0));
                    }
                }
                ObjectOut extensions(node.key("extensions"));
                ObjectOut lod(extensions.key("MSFT_lod"));
                ArrayOut ids(lod.key("ids"));
                putIndexRange(ids, at.firstLevel + 1, n.levels - 1);
            }
            const RepInfo& info = w.repInfos[at.firstRep + level];
            putMesh(node, info, mesh);
            if (info.groupCount) ++mesh;
        }
    }
}

// The headlight, then a node per light that is on. The default headlight
// of the VRML output shines along -z, as a glTF directional light does
// unturned.
void putLightNodes(const Writer& w, NodeList& nodes) {
    {
        ObjectOut node(nodes.item());
        putName(node, w.nodeName(w.headlightNode()));
        putLightReference(node, 0);
    }
    w.forEachLight([&](const Light& l, std::uint64_t light) {
        ObjectOut node(nodes.item());
        putName(node, w.nodeName(w.headlightNode() + light));
        const Matrix& world = worldOf(l.segment);
        if (l.type == LightType::POINT)
            putTranslation(node, mirroredPoint(world.translation, w.scale));
        else
            putRotation(node, turnFromMinusZ(lightDirection(world)));
        putLightReference(node, light);
    });
}

void putCameraNodes(const Writer& w, NodeList& nodes) {
    std::uint64_t camera = 0;
    const std::uint64_t firstNode = w.headlightNode() + w.totals.lights;
    forEachCameraInOrder(w.world, [&](const Camera& c) {
        ObjectOut node(nodes.item());
        putName(node, w.nodeName(firstNode + camera));
        const Matrix& world = worldOf(c.segment);
        putTranslation(node, mirroredPoint(world.translation, w.scale));
        putRotation(node, cameraTurn(world));
        putJsonUint(node.key("camera"), camera++);
    });
}

// The nodes, and the one scene: the roots, the lights and the cameras.
void putNodes(Writer& w, ObjectOut& root) {
    {
        JsonOut& json = root.key("nodes");
        json.put('[');
        putSegmentNodes(w, json);
        NodeList nodes{json, w.nodes.empty()};
        putLevelNodes(w, nodes);
        putLightNodes(w, nodes);
        putCameraNodes(w, nodes);
        json.put(']');
    }
    putJsonUint(root.key("scene"), 0);
    ArrayOut scenes(root.key("scenes"));
    ObjectOut scene(scenes.item());
    JsonOut& list = scene.key("nodes");
    list.put('[');
    bool first = true;
    putIndexItems(list, first, 0, w.totals.roots);
    putIndexItems(list, first, w.headlightNode(), w.totals.lights + w.totals.cameras);
    list.put(']');
}

void putLights(const Writer& w, ObjectOut& root) {
    ObjectOut extensions(root.key("extensions"));
    ObjectOut punctual(extensions.key("KHR_lights_punctual"));
    ArrayOut lights(punctual.key("lights"));
    const double base = unlitColor(EMISSIVE, w.settings.outputAmbient);
    {
        ObjectOut headlight(lights.item());
        putJsonString(headlight.key("type"), "directional");
        putJsonFloat(headlight.key("intensity"), litIntensity(1.0, base));
    }
    w.forEachLight([&](const Light& l, std::uint64_t) {
        ObjectOut light(lights.item());
        double intensity = litIntensity(l.intensity, base);
        if (l.type == LightType::POINT) {
            // No attenuation in VRML 1.0, the inverse square in glTF: the
            // two agree at the distance from the light to the scene's middle.
            const OutputPoint p = mirroredPoint(worldOf(l.segment).translation, w.scale);
            double distance = MIN_LIGHT_DISTANCE;
            if (w.hasMiddle)
                distance = std::max(
                    distance, std::hypot(p.x - w.middle.x, p.y - w.middle.y, p.z - w.middle.z));
            if (!std::isfinite(distance)) distance = MIN_LIGHT_DISTANCE;
            intensity *= distance * distance;
            putJsonString(light.key("type"), "point");
        } else {
            putJsonString(light.key("type"), "directional");
        }
        putName(light, l.name);
        putJsonFloat(light.key("intensity"), intensity);
    });
}

void putCameras(const Writer& w, ObjectOut& root) {
    if (!w.totals.cameras) return;
    ArrayOut cameras(root.key("cameras"));
    forEachCameraInOrder(w.world, [&](const Camera& c) {
        float znear = finiteFloat(static_cast<double>(c.hither) * w.scale);
        if (!(znear > 0)) znear = finiteFloat(DEFAULT_HITHER * std::fabs(w.scale));
        if (!(znear > 0)) znear = 0.01f;
        const float zfar = finiteFloat(static_cast<double>(c.yon) * w.scale);
        ObjectOut camera(cameras.item());
        putJsonString(camera.key("type"), "perspective");
        ObjectOut perspective(camera.key("perspective"));
        putJsonFloat(perspective.key("yfov"), CAMERA_YFOV);
        putJsonFloat(perspective.key("znear"), znear);
        // A far distance that is not past the near one is left out: an
        // infinite projection.
        if (zfar > znear && zfar < std::numeric_limits<float>::max())
            putJsonFloat(perspective.key("zfar"), zfar);
    });
}

// A material is named after what made it: the surfacedef name of its
// Surface, else the colour code that made the Surface as 0xXXXX (as the
// file wrote it or not: 6661 and 0x1a05 are both 0x1A05);
// "surfacemap_default" for the default entry of a surfacemap statement's
// map, "empty_entry" for an empty entry or an index outside the map,
// "vrml_default" for VRML's default material of a shape with no map.
void putMaterialName(ObjectOut& material, const Material& m) {
    JsonOut& name = material.key("name");
    if (m.noMap) return putJsonString(name, "vrml_default");
    const Surface* s = m.madeBy;
    if (!s) return putJsonString(name, "empty_entry");
    if (s->def) return putJsonString(name, s->def->name);
    if (!s->decoded) return putJsonString(name, "surfacemap_default");
    constexpr char HEX[] = "0123456789ABCDEF";
    const char code[6] = {'0',
                          'x',
                          HEX[(s->code >> 12) & 0xF],
                          HEX[(s->code >> 8) & 0xF],
                          HEX[(s->code >> 4) & 0xF],
                          HEX[s->code & 0xF]};
    putJsonString(name, std::string_view(code, sizeof code));
}

void putMaterials(const Writer& w, ObjectOut& root) {
    if (w.materials.empty()) return;
    ArrayOut materials(root.key("materials"));
    // The colour of a face that no light reaches, as view3dscene draws it.
    const double base = unlitColor(EMISSIVE, w.settings.outputAmbient);
    const double defaultBase = unlitColor(0, VRML_DEFAULT_AMBIENT);
    const double emissive = srgbToLinear(base);
    const double defaultEmissive = srgbToLinear(defaultBase);
    for (const Material& m : w.materials) {
        ObjectOut material(materials.item());
        putMaterialName(material, m);
        {
            ObjectOut pbr(material.key("pbrMetallicRoughness"));
            const double own = m.emissive ? base : defaultBase;
            putJsonFloats(pbr.key("baseColorFactor"),
                          {baseColorOf(m.color.red, own, base),
                           baseColorOf(m.color.green, own, base),
                           baseColorOf(m.color.blue, own, base),
                           m.finish == FINISH_GLASS ? GLASS_ALPHA : 1.0});
            putJsonUint(pbr.key("metallicFactor"), 0);
            putJsonFloat(pbr.key("roughnessFactor"),
                         m.finish == FINISH_PLAIN ? 1.0 : SHINY_ROUGHNESS);
        }
        const double e = m.emissive ? emissive : defaultEmissive;
        if (e > 0) putJsonFloats(material.key("emissiveFactor"), {e, e, e});
        if (m.finish == FINISH_GLASS) putJsonString(material.key("alphaMode"), "BLEND");
        if (m.doubleSided) putJsonBool(material.key("doubleSided"), true);
        // No reflection of the lights' own colour: a VRML 1.0 Material's
        // specularColor is black, where glTF's dielectric reflects 4 %.
        ObjectOut extensions(material.key("extensions"));
        ObjectOut specular(extensions.key("KHR_materials_specular"));
        putJsonUint(specular.key("specularFactor"), 0);
    }
}

// The buffer views: positions, normals when any primitive has them, then
// indices when any has them.
struct Views {
    std::uint64_t normals = 0, indices = 0;
};
Views viewsOf(const Totals& t) {
    Views v;
    v.normals = VIEW_NORMALS;
    v.indices = v.normals + (t.normals ? 1 : 0);
    return v;
}

// Positions: an accessor of count VEC3 floats of the positions view from
// the vertex'th on, with its box when low and high are given or, counting,
// with a box whose values are counted elsewhere (low null).
template <class Out>
void putPositions(Out& out, bool& first, std::uint64_t vertex, std::uint64_t count,
                  const float* low, const float* high) {
    Piece t(out, JsonOut::MAX_ROOM);
    t.comma(first);
    t.text("{\"bufferView\":0,\"byteOffset\":");
    static_assert(VIEW_POSITIONS == 0 && COMPONENT_FLOAT == 5126);
    t.number(vertex * 12);
    t.text(",\"componentType\":5126,\"count\":");
    t.number(count);
    t.text(",\"type\":\"VEC3\",\"min\":");
    if (low) {
        t.floats(low);
        t.text(",\"max\":");
        t.floats(high);
    } else {
        t.floatsCountedElsewhere();
        t.text(",\"max\":");
        t.floatsCountedElsewhere();
    }
    t.text("}");
    t.end();
}

// Normals: an accessor of count VEC3 floats of the normals view from the
// normal'th on, without a box.
template <class Out>
void putNormals(Out& out, bool& first, std::uint64_t view, std::uint64_t normal,
                std::uint64_t count) {
    Piece t(out, JsonOut::MAX_ROOM);
    t.comma(first);
    t.text("{\"bufferView\":");
    t.number(view);
    t.text(",\"byteOffset\":");
    t.number(normal * 12);
    t.text(",\"componentType\":5126,\"count\":");
    t.number(count);
    t.text(",\"type\":\"VEC3\"}");
    t.end();
}

// Indices: an accessor of a primitive's SCALAR indices, 16 or 32 bits.
template <class Out>
void putIndices(Out& out, bool& first, std::uint64_t view, std::uint64_t byteOffset,
                const Group& g) {
    Piece t(out, JsonOut::MAX_ROOM);
    t.comma(first);
    t.text("{\"bufferView\":");
    t.number(view);
    t.text(",\"byteOffset\":");
    t.number(byteOffset);
    static_assert(COMPONENT_UNSIGNED_SHORT == 5123 && COMPONENT_UNSIGNED_INT == 5125);
    if (g.wide)
        t.text(",\"componentType\":5125,\"count\":");
    else
        t.text(",\"componentType\":5123,\"count\":");
    t.number(indicesOf(g));
    t.text(",\"type\":\"SCALAR\"}");
    t.end();
}

// The accessors of one Rep at `at` (its shared and sharedNormals set), of
// the primitives `groups`: its shared positions (box sharedBox) and
// normals, then each primitive's own positions (box ownBoxes[k]; counting,
// none), FLAT normals and indices. Returns the place past the Rep.
template <class Out>
RepPlace putRepAccessors(Out& out, bool& first, const Views& views, const RepInfo& info,
                         const RepPlace& at, std::span<const Group> groups, const Box* sharedBox,
                         const Box* ownBoxes) {
    const std::uint64_t vertexCount = sharedVertexCount(info);
    if (at.shared)
        putPositions(out, first, at.firstVertex, vertexCount, sharedBox->low, sharedBox->high);
    if (at.sharedNormals) putNormals(out, first, views.normals, at.firstNormal, vertexCount);
    return placeGroups(info, groups, at, [&](std::size_t k, const Group& g, const RepPlace& p) {
        if (g.layout != Layout::SHARED)
            putPositions(out, first, p.firstVertex, ownVerticesOf(g),
                         ownBoxes ? ownBoxes[k].low : nullptr,
                         ownBoxes ? ownBoxes[k].high : nullptr);
        if (g.layout == Layout::FLAT)
            putNormals(out, first, views.normals, p.firstNormal, ownVerticesOf(g));
        if (g.layout != Layout::LISTED) putIndices(out, first, views.indices, p.indexByte, g);
    });
}

// Accessors per run of Reps (Writer::runs): about this many each, some
// 200 KB of text in a block of a thread's buffer (output/blocks.h).
constexpr std::uint64_t ACCESSORS_PER_RUN = 2048;

// The accessors of the Reps from c.rep up to end, the first one after a
// comma unless first. The boxes of a Rep's own vertices are found into
// ownBoxes, which has room for `room` primitives: false, when a Rep has
// more, with the run cut short there. Counting with ownBoxes null, their
// values were counted as the Reps were collected (Writer::boxesInCollect).
template <class Out>
bool putAccessorRun(const Writer& w, Out& out, const Views& views, const RepCursor& c,
                    std::size_t end, bool first, Box* ownBoxes, std::size_t room) {
    RepPlace at = c.at;
    std::size_t firstGroup = c.firstGroup, nextBox = c.nextBox;
    for (std::size_t r = c.rep; r < end; ++r) {
        const RepInfo& info = w.repInfos[r];
        if (ownBoxes && r + DATA_AHEAD < end) {
            const Rep& later = *w.repInfos[r + DATA_AHEAD].rep;
            FETCH_AHEAD(later.vertices.data());
            FETCH_AHEAD(later.polygonStore.data());
            FETCH_AHEAD(later.pointStore.bytes.data());
        }
        if (info.groupCount == 0) continue;
        const auto groups =
            std::span<const Group>(w.allGroups).subspan(firstGroup, info.groupCount);
        firstGroup += info.groupCount;
        const Box* sharedBox = info.shared ? &w.sharedBoxes[nextBox++] : nullptr;
        at.shared = info.shared;
        at.sharedNormals = info.hasNormals;
        const bool own = ownBoxes && info.anyOwn;
        if (own && groups.size() > room) return false;
        if (own) w.findOwnBoxes(info, groups, ownBoxes);
        at = putRepAccessors(out, first, views, info, at, groups, sharedBox,
                             own ? ownBoxes : nullptr);
    }
    return true;
}

// The Reps in runs of about ACCESSORS_PER_RUN accessors each (Writer::runs),
// for the meshes and the accessors counted and written on the threads:
// found once, when first asked for. False, with none, for one thread, fewer
// accessors than pay for threads, or no room for them.
bool findRuns(Writer& w) {
    if (!w.runs.empty()) return true;
    if (w.settings.threads <= 1 || w.totals.accessors < PARALLEL_MIN_ITEMS) return false;
    RepCursor cursor;
    bool fits = true, started = false;
    (void)w.forEachRep([&](const RepInfo& info, const RepPlace& at, std::span<const Group>) {
        // A Rep's place counts the accessors of the Reps before it.
        if (!started || at.firstAccessor - cursor.at.firstAccessor >= ACCESSORS_PER_RUN) {
            started = true;
            cursor.rep = static_cast<std::size_t>(&info - w.repInfos.data());
            cursor.at = at;
            fits = fits && tryAppend(w.runs, cursor);
        }
        cursor.firstGroup += info.groupCount;
        cursor.nextBox += info.shared ? 1 : 0;
        cursor.nextPartName += info.partNamed ? 1 : 0;
    });
    if (!fits) w.runs.clear();
    return fits;
}

// The Rep past run b.
std::size_t runEnd(const Writer& w, std::size_t b) {
    return b + 1 < w.runs.size() ? w.runs[b + 1].rep : w.repInfos.size();
}

// Every run of the Reps through run: in blocks on the threads where there
// are many, otherwise all at once on the calling thread; counted without
// writing in the sizing pass.
template <class Run> void putRuns(Writer& w, JsonOut& json, Run run) {
    const RepCursor all;
    const bool inRuns = findRuns(w);
    const auto inRun = [&](auto& out, std::size_t b, bool caller) {
        return run(out, w.runs[b], runEnd(w, b), b == 0, caller);
    };
    if (json.counting()) {
        if (!inRuns || !countInBlocks(w, json, w.runs.size(), inRun)) {
            JsonCount count;
            (void)run(count, all, w.repInfos.size(), true, true);
            json.addCount(count.count);
        }
    } else if (!inRuns || !putInBlocks(w, json, w.runs.size(), inRun)) {
        (void)run(json, all, w.repInfos.size(), true, true);
    }
}

// The accessors of the Reps, on the threads in runs when there are many:
// counting, from the writer's tables alone when the own boxes' values were
// counted as the Reps were collected, else with the boxes found as for the
// writing; a run with a Rep of more than FEW_GROUPS primitives is left to
// the calling thread, whose table of boxes has room for any Rep.
void putAccessors(Writer& w, ObjectOut& root) {
    if (!w.totals.accessors) return;
    const Views views = viewsOf(w.totals);
    JsonOut& json = root.key("accessors");
    json.put('[');
    w.ownBoxes.resize(w.ownBoxes.capacity()); // the room collectRep set aside
    const auto run = [&](auto& out, const RepCursor& c, std::size_t end, bool first, bool caller) {
        if (out.counting() && w.boxesInCollect())
            return putAccessorRun(w, out, views, c, end, first, nullptr, 0);
        Box boxes[FEW_GROUPS];
        return caller ? putAccessorRun(w, out, views, c, end, first, w.ownBoxes.data(),
                                       w.ownBoxes.size())
                      : putAccessorRun(w, out, views, c, end, first, boxes, FEW_GROUPS);
    };
    putRuns(w, json, run);
    json.put(']');
}

// The mesh of one Rep at `at` (its shared and sharedNormals set), of the
// primitives `groups`, named `name`; counting, with the name counted
// elsewhere when the Rep is named (Writer::collectedText). Returns the
// first accessor past the Rep's.
template <class Out>
std::uint64_t putRepMesh(Out& out, bool& first, const RepInfo& info, const RepPlace& at,
                         std::span<const Group> groups, std::string_view name) {
    {
        Piece t(out, JsonOut::MAX_ROOM);
        t.comma(first);
        t.text("{");
        t.end();
    }
    const bool named = out.counting() ? info.named : hasName(name);
    if (named && !out.counting()) {
        Piece t(out, JsonOut::MAX_ROOM);
        t.text("\"name\":");
        t.end();
        putJsonStringTo(out, name);
    }
    std::uint64_t accessor = at.firstAccessor + (at.shared ? 1 : 0) + (at.sharedNormals ? 1 : 0);
    bool firstPrimitive = true;
    for (const Group& g : groups) {
        Piece t(out, JsonOut::MAX_ROOM);
        if (firstPrimitive && named)
            t.text(",\"primitives\":[");
        else if (firstPrimitive)
            t.text("\"primitives\":[");
        t.comma(firstPrimitive);
        t.text("{\"attributes\":{\"POSITION\":");
        const bool shared = g.layout == Layout::SHARED;
        t.number(shared ? at.firstAccessor : accessor++);
        if (shared ? at.sharedNormals : g.layout == Layout::FLAT) {
            t.text(",\"NORMAL\":");
            t.number(shared ? at.firstAccessor + 1 : accessor++);
        }
        t.text("}");
        if (g.layout != Layout::LISTED) {
            t.text(",\"indices\":");
            t.number(accessor++);
        }
        t.text(",\"material\":");
        t.number(g.material);
        t.text(",\"mode\":");
        t.number(KIND_MODE[g.kind]);
        t.text("}");
        t.end();
    }
    Piece t(out, JsonOut::MAX_ROOM);
    t.text("]}");
    t.end();
    return accessor;
}

// The meshes of the Reps from c.rep up to end, the first one after a comma
// unless first.
template <class Out>
void putMeshRun(const Writer& w, Out& out, const RepCursor& c, std::size_t end, bool first) {
    RepPlace at = c.at;
    std::size_t firstGroup = c.firstGroup, nextPartName = c.nextPartName;
    for (std::size_t r = c.rep; r < end; ++r) {
        const RepInfo& info = w.repInfos[r];
        if (!out.counting() && r + DATA_AHEAD < end) FETCH_AHEAD(w.repInfos[r + DATA_AHEAD].rep);
        if (info.groupCount == 0) continue;
        const auto groups =
            std::span<const Group>(w.allGroups).subspan(firstGroup, info.groupCount);
        firstGroup += info.groupCount;
        at.shared = info.shared;
        at.sharedNormals = info.hasNormals;
        std::string_view name;
        if (info.partNamed) {
            const Segment* part = w.partNames[nextPartName++];
            if (!out.counting()) name = part->name;
        } else if (!out.counting()) {
            name = info.rep->name;
        }
        // Only the accessors' numbers are read of the place.
        at.firstAccessor = putRepMesh(out, first, info, at, groups, name);
    }
}

// The meshes of the Reps, on the threads in runs when there are many.
void putMeshes(Writer& w, ObjectOut& root) {
    if (!w.totals.meshes) return;
    JsonOut& json = root.key("meshes");
    json.put('[');
    const auto run = [&](auto& out, const RepCursor& c, std::size_t end, bool first, bool) {
        putMeshRun(w, out, c, end, first);
        return true;
    };
    putRuns(w, json, run);
    json.put(']');
}

std::uint64_t binaryLength(const Totals& t) {
    return 12 * t.vertices + 12 * t.normals + t.indexBytes;
}

// One buffer view of the one buffer; a stride for the views of VEC3 floats.
void putBufferView(ArrayOut& views, std::uint64_t byteOffset, std::uint64_t byteLength,
                   bool strided, std::uint64_t target) {
    ObjectOut view(views.item());
    putJsonUint(view.key("buffer"), 0);
    putJsonUint(view.key("byteOffset"), byteOffset);
    putJsonUint(view.key("byteLength"), byteLength);
    if (strided) putJsonUint(view.key("byteStride"), 12);
    putJsonUint(view.key("target"), target);
}

// The positions, the normals when any primitive has them, and the indices
// when any has them; the buffer, in a file of its own when uri is given.
void putBuffers(const Writer& w, ObjectOut& root, std::string_view uri) {
    const Totals& t = w.totals;
    if (!t.vertices) return;
    const std::uint64_t positions = 12 * t.vertices, normals = 12 * t.normals;
    {
        ArrayOut views(root.key("bufferViews"));
        putBufferView(views, 0, positions, true, TARGET_ARRAY_BUFFER);
        if (normals) putBufferView(views, positions, normals, true, TARGET_ARRAY_BUFFER);
        if (t.indexBytes)
            putBufferView(views, positions + normals, t.indexBytes, false,
                          TARGET_ELEMENT_ARRAY_BUFFER);
    }
    ArrayOut buffers(root.key("buffers"));
    ObjectOut buffer(buffers.item());
    putJsonUint(buffer.key("byteLength"), binaryLength(t));
    if (!uri.empty()) putJsonString(buffer.key("uri"), uri);
}

void putJson(Writer& w, JsonOut& j, std::string_view uri) {
    // Counting: the meshes' names and the own boxes' values were counted as
    // the Reps were collected.
    if (j.counting()) j.addCount(w.collectedText);
    ObjectOut root(j);
    {
        ObjectOut asset(root.key("asset"));
        putJsonString(asset.key("version"), "2.0");
        putJsonString(asset.key("generator"), "quendarl " QUENDARL_VERSION);
    }
    {
        ArrayOut used(root.key("extensionsUsed"));
        putJsonString(used.item(), "KHR_lights_punctual");
        if (!w.materials.empty()) putJsonString(used.item(), "KHR_materials_specular");
        if (w.anyLod) putJsonString(used.item(), "MSFT_lod");
    }
    putLights(w, root);
    putNodes(w, root);
    putCameras(w, root);
    putMeshes(w, root);
    putMaterials(w, root);
    putAccessors(w, root);
    putBuffers(w, root, uri);
}

// ---- the binary chunk ----

// Writes v little-endian at `at`; returns its end.
// (On a little-endian machine the value's own bytes, one store.)
char* littleAt(char* at, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    std::memcpy(at, &v, 4);
    return at + 4;
}
char* littleAt(char* at, std::uint16_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
    std::memcpy(at, &v, 2);
    return at + 2;
}

// The three floats of f into sink.
template <class Sink> void putFloats(Sink& sink, const float* f) {
    char* at = sink.room(12);
    for (int a = 0; a < 3; ++a) at = littleAt(at, std::bit_cast<std::uint32_t>(f[a]));
    sink.commit(at);
}

// Little-endian values, gathered in a block before they reach the Output.
// The block is handed on once it holds Output::DIRECT_BLOCK_SIZE bytes, so
// that it goes past the Output's buffer, as the JSON's blocks do, and the
// binary chunk touches no more than its block.
struct BinaryOut {
    static constexpr std::size_t FULL = Output::DIRECT_BLOCK_SIZE;
    Output& out;
    char block[FULL + MAX_ITEM_ROOM];
    std::size_t used = 0;

    explicit BinaryOut(Output& o) : out(o) {}
    BinaryOut(const BinaryOut&) = delete;
    BinaryOut& operator=(const BinaryOut&) = delete;
    ~BinaryOut() { flush(); }

    // Room for n more bytes (at most MAX_ITEM_ROOM), written up to
    // commit's end.
    char* room(std::size_t n) {
        if (used >= FULL || used + n > sizeof block) flush();
        return block + used;
    }
    void commit(const char* end) { used = static_cast<std::size_t>(end - block); }
    void flush() {
        out.putBlock(std::string_view(block, used));
        used = 0;
    }
};

// Indices of one primitive, 2 or 4 bytes each, into a Sink (BinaryOut or
// a block's TextBuffer: room and commit); the primitive ends on a multiple
// of 4 bytes.
template <class Sink> struct IndexOut {
    Sink* sink;
    bool wide;
    std::uint64_t count = 0;

    void put(std::uint32_t i) {
        char* at = sink->room(4);
        sink->commit(wide ? littleAt(at, i) : littleAt(at, static_cast<std::uint16_t>(i)));
        ++count;
    }
    void end() {
        if (!wide && count % 2) sink->commit(littleAt(sink->room(2), std::uint16_t{0}));
    }
};

// The indices of a polygon's points into its Rep's vertices, 16 or 32 bits
// each, written at `at` (which has room for them); returns their end. As
// they are for a line; for a face reversed (the z mirror leaves the stored
// order clockwise, glTF's front faces run counter-clockwise) and fanned
// from the first reversed point.
char* sharedIndicesAt(char* at, const PolygonPoints& points, bool wide) {
    const std::size_t n = points.size();
    const auto index = [&](std::size_t j) {
        const auto v = static_cast<std::uint32_t>(points[j]);
        at = wide ? littleAt(at, v) : littleAt(at, static_cast<std::uint16_t>(v));
    };
    if (n < 3) {
        for (std::size_t j = 0; j < n; ++j) index(j);
    } else {
        for (std::size_t k = 1; k + 1 < n; ++k) {
            index(n - 1);
            index(n - 1 - k);
            index(n - 2 - k);
        }
    }
    return at;
}

template <class Sink> void putSharedIndices(IndexOut<Sink>& out, const Rep& rep, std::int32_t p) {
    const PolygonPoints points = polygonPoints(rep, p);
    const std::size_t n = points.size();
    const std::size_t count = n < 3 ? n : 3 * (n - 2);
    out.sink->commit(sharedIndicesAt(out.sink->room(4 * count), points, out.wide));
    out.count += count;
}

// The unit normal of face p as written: Newell's sum over its reversed
// points in output positions, so that it points to the side from which the
// points run counter-clockwise. A face without area gets +y.
OutputPoint faceNormal(const Rep& rep, std::int32_t p, double scale) {
    const PolygonPoints points = polygonPoints(rep, p);
    const std::size_t n = points.size();
    const auto at = [&](std::size_t j) {
        return mirroredPoint(rep.vertices[static_cast<std::size_t>(points[j])], scale);
    };
    double x = 0, y = 0, z = 0;
    // Each reversed point a with the one after it, b, the last with the
    // first: each point's output position is found once.
    const OutputPoint last = n ? at(n - 1) : OutputPoint{};
    OutputPoint a = last;
    for (std::size_t k = 0; k < n; ++k) {
        const OutputPoint b = k + 1 < n ? at(n - 2 - k) : last;
        x += (a.y - b.y) * (a.z + b.z);
        y += (a.z - b.z) * (a.x + b.x);
        z += (a.x - b.x) * (a.y + b.y);
        a = b;
    }
    const double length = std::sqrt(x * x + y * y + z * z);
    if (!(length > 0) || !std::isfinite(length)) return {0, 1, 0};
    const OutputPoint u{x / length, y / length, z / length};
    // Rounded to floats, the length stays within the validator's bounds.
    if (!std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z)) return {0, 1, 0};
    return u;
}

// ---- the binary chunk of a large Rep, in blocks ----
//
// A Rep's shared vertices, their normals and the indices of its SHARED
// primitives are long lists: with threads they are made a block at a time
// (output/blocks.h), blocks of consecutive vertices or of consecutive places
// of the polygon list; the blocks reach the output in order, so the bytes
// are those of one thread.

// The three floats of each of a Rep's vectors (positions or normals, made
// by `floats`), in blocks of BLOCK_ITEMS vectors; false, with nothing
// written, when the list is not long enough for threads.
template <class Floats>
bool putVectorsInBlocks(BinaryOut& bin, int threads, std::size_t count, Floats floats) {
    const std::size_t blocks = blocksFor(count, threads);
    if (blocks <= 1) return false;
    bin.flush();
    writeBlocks(bin.out, threads, blocks, [&](std::size_t b, TextBuffer& buffer) {
        const std::size_t first = b * BLOCK_ITEMS, last = std::min(count, first + BLOCK_ITEMS);
        for (std::size_t i = first; i < last; ++i) {
            float f[3];
            floats(i, f);
            putFloats(buffer, f);
        }
    });
    return true;
}

// The indices of a Rep of the primitives `groups` when all of them index
// its shared vertices (or have no indices) and they are few: a block is one
// primitive's polygons among BLOCK_ITEMS consecutive places of the list.
// False, with nothing written, for another Rep, a list too short for
// threads, or no room for the blocks' table.
bool putIndicesInBlocks(const Writer& w, const RepInfo& info, std::span<const Group> groups,
                        BinaryOut& bin) {
    const int threads = w.settings.threads;
    const Rep& rep = *info.rep;
    if (threads <= 1 || info.anyFlat || groups.size() > FEW_GROUPS ||
        rep.polygonStore.size() < PARALLEL_MIN_ITEMS)
        return false;
    // The polygon at each BLOCK_ITEMS'th place of the list, but for a list
    // of the store from its end down, whose polygons are found by place.
    std::vector<std::int32_t> starts;
    std::size_t count = 0;
    if (info.reversedStore)
        count = rep.polygonStore.size();
    else
        for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next, ++count)
            if (count % BLOCK_ITEMS == 0 && !tryAppend(starts, p)) return false;
    if (blocksFor(count, threads) <= 1) return false;
    const std::size_t ranges = (count + BLOCK_ITEMS - 1) / BLOCK_ITEMS;
    bin.flush();
    writeBlocks(bin.out, threads, groups.size() * ranges, [&](std::size_t b, TextBuffer& buffer) {
        const std::size_t k = b / ranges, r = b % ranges;
        const Group& g = groups[k];
        if (g.layout != Layout::SHARED) return;
        const std::size_t end = std::min(count, (r + 1) * BLOCK_ITEMS);
        const auto put = [&](std::int32_t p) {
            char* at = buffer.room(3 * 4 * MAX_POLYGON_POINTS);
            buffer.commit(sharedIndicesAt(at, polygonPoints(rep, p), g.wide));
        };
        if (info.reversedStore && info.listed && info.entryBits == 4) {
            forEachEntryOf(w.polygonGroups.data() + info.firstEntry, r * BLOCK_ITEMS, end,
                           static_cast<std::uint32_t>(k),
                           [&](std::size_t i) { put(static_cast<std::int32_t>(count - 1 - i)); });
        } else {
            const bool byPlace = info.reversedStore;
            std::int32_t p =
                byPlace ? static_cast<std::int32_t>(count - 1 - r * BLOCK_ITEMS) : starts[r];
            for (std::size_t i = r * BLOCK_ITEMS; i < end;
                 ++i, p = byPlace ? p - 1 : polygonAt(rep, p).next)
                if (!info.listed || w.entryGroup(info, i) == k) put(p);
        }
        // The primitive ends on a multiple of 4 bytes.
        if (r + 1 == ranges && !g.wide && indicesOf(g) % 2) {
            char* at = buffer.room(2);
            buffer.commit(littleAt(at, std::uint16_t{0}));
        }
    });
    return true;
}

// ---- the binary chunk's parts ----
//
// Its three parts, positions, normals and indices, each of every Rep in
// Rep order. With threads, the Reps go in runs (binaryRuns), each run's part
// a block (output/blocks.h) made by a thread, the blocks reaching the output
// in order: the bytes are those of one thread.
enum class Part { POSITIONS, NORMALS, INDICES };
constexpr Part PARTS[] = {Part::POSITIONS, Part::NORMALS, Part::INDICES};

// The output position of a vertex.
void outputPosition(const Vector& v, double scale, float* f) {
    const OutputPoint p = mirroredPoint(v, scale);
    f[0] = finiteFloat(p.x), f[1] = finiteFloat(p.y), f[2] = finiteFloat(p.z);
}

// Vertex normal i of a Rep as written: of unit length, z mirrored.
void outputNormal(const Rep& rep, std::size_t i, float* f) {
    const Vector& n = rep.vertexNormals[i];
    const double length = normalLength(n);
    f[0] = finiteFloat(n.x / length), f[1] = finiteFloat(n.y / length),
    f[2] = finiteFloat(-n.z / length);
}

// One part of a Rep of the primitives `groups` into sink, its shared
// vertices' positions or normals left out unless withShared:
// positions: its shared vertices, then its primitives' own ones, a face's
//   points reversed, a point's one;
// normals: its vertex normals, then a face normal for each point of each
//   face of its FLAT primitives;
// indices: each primitive's, in primitive order.
template <class Sink>
void putRepPart(Writer& w, Part part, const RepInfo& info, std::span<const Group> groups,
                bool withShared, Sink& sink) {
    const Rep& rep = *info.rep;
    float f[3];
    if (part == Part::POSITIONS) {
        if (withShared && info.shared)
            for (const Vector& v : rep.vertices) {
                outputPosition(v, w.scale, f);
                putFloats(sink, f);
            }
        if (!info.anyOwn) return;
        w.forEachByGroup(info, groups, [&](std::size_t k, std::int32_t p) {
            if (groups[k].layout == Layout::SHARED) return;
            const PolygonPoints points = polygonPoints(rep, p);
            for (std::size_t i = points.size(); i-- > 0;) {
                outputPosition(rep.vertices[static_cast<std::size_t>(points[i])], w.scale, f);
                putFloats(sink, f);
            }
        });
    } else if (part == Part::NORMALS) {
        if (withShared && info.hasNormals)
            for (std::size_t i = 0; i < rep.vertexNormals.size(); ++i) {
                outputNormal(rep, i, f);
                putFloats(sink, f);
            }
        if (!info.anyFlat) return;
        w.forEachByGroup(info, groups, [&](std::size_t k, std::int32_t p) {
            if (groups[k].layout != Layout::FLAT) return;
            const OutputPoint n = faceNormal(rep, p, w.scale);
            f[0] = finiteFloat(n.x), f[1] = finiteFloat(n.y), f[2] = finiteFloat(n.z);
            for (std::size_t i = polygonAt(rep, p).pointCount; i-- > 0;) putFloats(sink, f);
        });
    } else {
        IndexOut<Sink> indices{&sink, false};
        std::size_t current = groups.size();
        std::uint32_t base = 0; // a FLAT primitive's first vertex of the face at hand
        w.forEachByGroup(info, groups, [&](std::size_t k, std::int32_t p) {
            const Group& g = groups[k];
            if (g.layout == Layout::LISTED) return;
            if (k != current) {
                indices.end();
                indices = IndexOut<Sink>{&sink, g.wide};
                current = k;
                base = 0;
            }
            if (g.layout == Layout::SHARED) {
                putSharedIndices(indices, rep, p);
                return;
            }
            const std::uint32_t n = polygonAt(rep, p).pointCount;
            for (std::uint32_t i = 1; i + 1 < n; ++i) {
                indices.put(base);
                indices.put(base + i);
                indices.put(base + i + 1);
            }
            base += n;
        });
        indices.end();
    }
}

// One part of a Rep on the calling thread, its long lists in blocks on
// the threads (putVectorsInBlocks, putIndicesInBlocks).
void putWholeRepPart(Writer& w, Part part, const RepInfo& info, std::span<const Group> groups,
                     BinaryOut& bin) {
    const Rep& rep = *info.rep;
    const int threads = w.settings.threads;
    bool sharedInBlocks = false;
    if (part == Part::POSITIONS && info.shared)
        sharedInBlocks =
            putVectorsInBlocks(bin, threads, rep.vertices.size(), [&](std::size_t i, float* f) {
                outputPosition(rep.vertices[i], w.scale, f);
            });
    else if (part == Part::NORMALS && info.hasNormals)
        sharedInBlocks =
            putVectorsInBlocks(bin, threads, rep.vertexNormals.size(),
                               [&](std::size_t i, float* f) { outputNormal(rep, i, f); });
    else if (part == Part::INDICES && putIndicesInBlocks(w, info, groups, bin))
        return;
    putRepPart(w, part, info, groups, !sharedInBlocks, bin);
}

// visit(info, groups) for each Rep with a mesh from Rep `rep`, whose first
// primitive is allGroups[firstGroup], up to Rep end, groups its primitives.
// A scene of many small shapes has each one's records apart in memory: the
// records and their geometry are fetched a few Reps ahead.
template <class Visit>
void forEachMeshIn(const Writer& w, std::size_t rep, std::size_t firstGroup, std::size_t end,
                   Visit visit) {
    const std::size_t count = w.repInfos.size();
    for (std::size_t r = rep; r < end; ++r) {
        if (r + RECORDS_AHEAD < count) {
            const char* later = reinterpret_cast<const char*>(w.repInfos[r + RECORDS_AHEAD].rep);
            FETCH_AHEAD(later);
            FETCH_AHEAD(later + 64);
        }
        if (r + DATA_AHEAD < count) {
            const Rep& later = *w.repInfos[r + DATA_AHEAD].rep;
            FETCH_AHEAD(later.vertices.data());
            FETCH_AHEAD(later.polygonStore.data());
            FETCH_AHEAD(later.pointStore.bytes.data());
        }
        const RepInfo& info = w.repInfos[r];
        if (info.groupCount == 0) continue;
        visit(info, std::span<const Group>(w.allGroups).subspan(firstGroup, info.groupCount));
        firstGroup += info.groupCount;
    }
}

// The bytes of a Rep of the primitives `groups` in the binary chunk.
std::uint64_t binaryBytes(const RepInfo& info, std::span<const Group> groups) {
    RepPlace start;
    start.shared = info.shared;
    start.sharedNormals = info.hasNormals;
    const RepPlace end = placeGroups(info, groups, start);
    return 12 * (end.firstVertex + end.firstNormal) + end.indexByte;
}

// A run of Reps of the binary chunk: its first Rep and that Rep's first
// primitive, and whether it is one long Rep alone, whose parts the calling
// thread writes with blocks of their own.
struct BinaryRun {
    std::size_t rep = 0;
    std::size_t firstGroup = 0;
    bool alone = false;
};

// At most this many bytes of the binary chunk in a run of Reps, its three
// parts together, so that each part's block fits a thread's buffer; a Rep
// of more is a run alone.
constexpr std::uint64_t RUN_BYTES = 256 * 1024;

// The Reps in runs of up to RUN_BYTES each; none for one thread, a chunk of
// fewer than two runs, or no room for them.
std::vector<BinaryRun> binaryRuns(const Writer& w) {
    std::vector<BinaryRun> runs;
    if (w.settings.threads <= 1 || binaryLength(w.totals) < 2 * RUN_BYTES) return runs;
    std::uint64_t inRun = 0;
    std::size_t firstGroup = 0;
    bool fits = true;
    for (std::size_t r = 0; r < w.repInfos.size() && fits; ++r) {
        const RepInfo& info = w.repInfos[r];
        if (info.groupCount == 0) continue;
        const std::uint64_t bytes = binaryBytes(
            info, std::span<const Group>(w.allGroups).subspan(firstGroup, info.groupCount));
        const bool alone = bytes > RUN_BYTES;
        if (runs.empty() || alone || inRun + bytes > RUN_BYTES) {
            fits = tryAppend(runs, BinaryRun{r, firstGroup, alone});
            inRun = 0;
        }
        inRun += bytes;
        firstGroup += info.groupCount;
    }
    if (!fits || runs.size() < 2) runs.clear();
    return runs;
}

// One part of the Reps of a run up to Rep end into a block's buffer. A
// thread leaves to the calling thread a run with a Rep whose polygons are
// sorted by primitive in the Writer's tables.
void putRunPart(Writer& w, Part part, const BinaryRun& run, std::size_t end, TextBuffer& buffer,
                bool caller) {
    bool left = false;
    forEachMeshIn(w, run.rep, run.firstGroup, end,
                  [&](const RepInfo& info, std::span<const Group> groups) {
                      if (left) return;
                      if (!caller && sortsByGroup(info)) {
                          buffer.leaveToCaller();
                          left = true;
                          return;
                      }
                      putRepPart(w, part, info, groups, true, buffer);
                  });
}

void putBinary(Writer& w, Output& out) {
    BinaryOut bin(out);
    const std::vector<BinaryRun> runs = binaryRuns(w);
    const auto runEnd = [&](std::size_t r) {
        return r + 1 < runs.size() ? runs[r + 1].rep : w.repInfos.size();
    };
    for (const Part part : PARTS) {
        const auto whole = [&](const RepInfo& info, std::span<const Group> groups) {
            putWholeRepPart(w, part, info, groups, bin);
        };
        if (runs.empty()) forEachMeshIn(w, 0, 0, w.repInfos.size(), whole);
        for (std::size_t i = 0; i < runs.size();) {
            if (runs[i].alone) {
                forEachMeshIn(w, runs[i].rep, runs[i].firstGroup, runEnd(i), whole);
                ++i;
                continue;
            }
            // The runs up to the next long Rep, in blocks.
            std::size_t j = i;
            while (j < runs.size() && !runs[j].alone) ++j;
            bin.flush();
            writeBlocks(out, w.settings.threads, j - i, [&](std::size_t b, TextBuffer& buffer) {
                putRunPart(w, part, runs[i + b], runEnd(i + b), buffer, &buffer == &out.scratch());
            });
            i = j;
        }
    }
}

void putWord(Output& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.put(std::string_view(bytes, 4));
}

// The Writer, with its JSON count and its float texts (some 90 KB), apart
// from the stack: a run under a small stack limit keeps the room the JSON
// text and the threads' counts take there. Not taken from the reading's
// test budget: the writing's own storage, as its blocks' buffers.
std::unique_ptr<Writer> makeWriter(const World& world, const WriterSettings& settings) {
    std::unique_ptr<Writer> w;
    if (!tryGrow(false, [&] { w = std::make_unique<Writer>(world, settings); })) return nullptr;
    return w;
}

} // namespace

WriteOutcome writeGlbScene(Output& out, const World& world, const WriterSettings& settings) {
    const std::unique_ptr<Writer> held = makeWriter(world, settings);
    if (!held) return {WriteOutcome::OUT_OF_MEMORY};
    Writer& w = *held;
    if (!plan(w)) return {WriteOutcome::OUT_OF_MEMORY};
    if (w.tooLarge) return {WriteOutcome::TOO_LARGE};
    const WriteOutcome written{WriteOutcome::WRITTEN, w.shapesLeftOut, w.namesLeftOut};
    const std::uint64_t counted = w.sizing.size(); // the names counted by plan
    putJson(w, w.sizing, {});
    const std::uint64_t jsonLength = (w.sizing.size() - counted + 3) / 4 * 4;
    const std::uint64_t binLength = binaryLength(w.totals);
    const std::uint64_t total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
    if (total > std::numeric_limits<std::uint32_t>::max()) return {WriteOutcome::TOO_LARGE};

    putWord(out, GLB_MAGIC);
    putWord(out, GLB_VERSION);
    putWord(out, static_cast<std::uint32_t>(total));
    putWord(out, static_cast<std::uint32_t>(jsonLength));
    putWord(out, CHUNK_JSON);
    JsonOut json(out);
    putJson(w, json, {});
    while (json.size() < jsonLength) json.put(' ');
    json.flush();
    if (binLength) {
        // Every primitive's values end on a multiple of four bytes, so the
        // chunk needs no padding.
        putWord(out, static_cast<std::uint32_t>(binLength));
        putWord(out, CHUNK_BIN);
        putBinary(w, out);
    }
    return written;
}

WriteOutcome writeGltfScene(Output& json, Output& binary, std::string_view binaryName,
                            const World& world, const WriterSettings& settings) {
    const std::unique_ptr<Writer> held = makeWriter(world, settings);
    if (!held) return {WriteOutcome::OUT_OF_MEMORY};
    Writer& w = *held;
    if (!plan(w)) return {WriteOutcome::OUT_OF_MEMORY};
    if (w.tooLarge) return {WriteOutcome::TOO_LARGE};
    // A buffer's byteLength is a JSON integer that readers hold exactly;
    // the same bound as the GLB's keeps the two formats alike.
    if (binaryLength(w.totals) > std::numeric_limits<std::uint32_t>::max())
        return {WriteOutcome::TOO_LARGE};
    JsonOut text(json);
    putJson(w, text, binaryName);
    text.flush();
    if (binaryLength(w.totals)) putBinary(w, binary);
    return {WriteOutcome::WRITTEN, w.shapesLeftOut, w.namesLeftOut};
}
