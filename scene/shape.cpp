/*
 * Builds the polygon meshes of a scene and answers questions about them. A Shape owns a list of
 * Reps from large to small; a Rep holds vertices, polygon records and one packed store of vertex
 * indices, all of the same byte width. A new polygon is only a numbered record until addPolygon
 * links it into the Rep's own list or addDetailPolygon files it under another polygon; both lists
 * run through the record's next, so a polygon can stand in one of them only. Growth that fails is
 * reported through the return value. shapeCenter and shapeRadius read the bounds that
 * computeShapeBounds stored, so that has to run first.
 */
#include "scene/shape.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "scene/pool.h"
#include "scene/sceneState.h"

namespace {

// Looked up at each call, so a Shape or Rep must be released while the scene whose pools made it
// is the current one.
ShapeState& shapes() { return scene().shapes; }

} // namespace

Shape* createShape() { return shapes().pool.create(); }

void releaseRep(Rep* rep) { shapes().reps.release(rep); }

void releaseShape(Shape* shape) {
    if (!shape) return;
    for (Rep* rep = shape->reps; rep;) {
        // Read before the release, after which the record belongs to the pool again.
        Rep* const next = rep->next;
        releaseRep(rep);
        rep = next;
    }
    shapes().pool.release(shape);
}

Rep* createEmptyRep() { return shapes().reps.create(); }

// Gives nullptr for a count below 1 and when there is no room for the record or its vertices; a
// Rep without its vertices goes back to the pool first.
Rep* createRep(std::int32_t vertexCount, bool withNormals) {
    if (vertexCount < 1) return nullptr;
    Rep* rep = shapes().reps.create();
    if (!rep) return nullptr;
    if (!tryResize(rep->vertices, static_cast<std::size_t>(vertexCount))) {
        releaseRep(rep);
        return nullptr;
    }
    // Without room for the normals the Rep goes on without them.
    if (withNormals)
        (void)tryGrow(
            true, [&] { rep->vertexNormals.make().resize(static_cast<std::size_t>(vertexCount)); });
    return rep;
}

namespace {

// The limits are exclusive: 255 takes one byte, 256 and 65535 take two, 65536 takes four. A
// negative index needs all four, since the narrow forms are unsigned and would lose the sign.
std::uint8_t widthFor(std::int32_t index) {
    if (index < 0) return 4;
    if (index < 0x100) return 1;
    if (index < 0x10000) return 2;
    return 4;
}

// The width must be at least widthFor(index), or the cast drops the high bits: 300 in one byte
// would become 44. The wider forms go through memcpy because at points into plain bytes.
void storePoint(std::uint8_t* at, std::uint8_t width, std::int32_t index) {
    if (width == 1) {
        *at = static_cast<std::uint8_t>(index);
    } else if (width == 2) {
        const auto v = static_cast<std::uint16_t>(index);
        std::memcpy(at, &v, sizeof v);
    } else {
        std::memcpy(at, &index, sizeof index);
    }
}

// Rewrites every stored index in `width` bytes; false when storage runs out.
bool widenPoints(PointStore& store, std::uint8_t width) {
    if (store.bytes.empty()) {
        // With no index to rewrite, the old buffer is simply handed to a temporary, along with any
        // room reserved at the old width.
        RepArray<std::uint8_t>().swap(store.bytes);
        store.width = width;
        return true;
    }
    const std::size_t count = store.size();
    RepArray<std::uint8_t> wider;
    if (!tryGrow(true, [&] {
            // Room is kept for as many points as before, not as many bytes: 100 points with room
            // for 400 going from one byte to two reserve 800 bytes and fill 200.
            wider.reserve(std::max(store.capacity(), count + 1) * width);
            wider.resize(count * width);
        }))
        return false;
    for (std::size_t k = 0; k < count; ++k)
        storePoint(wider.data() + k * width, width,
                   loadPoint(store.bytes.data() + k * store.width, store.width));
    // The store is touched only now that the growth has succeeded, so a failure leaves it
    // readable. Bytes and width must change together. The polygon records stay valid, because
    // firstPoint counts points and not bytes.
    store.bytes.swap(wider);
    store.width = width;
    return true;
}

// A new polygon record for pointCount points stored from the end of the
// point store on, their bytes zero; NO_POLYGON when storage runs out.
std::int32_t appendPolygon(Rep& rep, std::size_t pointCount) {
    PointStore& store = rep.pointStore;
    Polygon p;
    p.pointCount = static_cast<std::uint8_t>(pointCount);
    p.firstPoint = static_cast<std::uint32_t>(store.size());
    if (store.size() + pointCount > UINT32_MAX) return NO_POLYGON; // firstPoint's range
    const std::size_t before = store.bytes.size();
    if (!tryResize(store.bytes, before + pointCount * store.width)) return NO_POLYGON;
    // The points go in before the record; if the record finds no room they are cut off again, so
    // that no points without a polygon stay behind.
    if (!tryAppend(rep.polygonStore, p)) {
        store.bytes.resize(before); // shrinking never allocates
        return NO_POLYGON;
    }
    return static_cast<std::int32_t>(rep.polygonStore.size() - 1);
}

} // namespace

// One index too large for the current width widens the whole store: adding 3, 260, 7 to a one-byte
// store rewrites every index in two bytes. If a later step fails, the store stays widened but
// holds the same polygons.
std::int32_t createPolygon(Rep& rep, std::span<const std::int32_t> points) {
    if (points.size() > static_cast<std::size_t>(MAX_POLYGON_POINTS)) return NO_POLYGON;
    PointStore& store = rep.pointStore;
    std::uint8_t width = store.width;
    if (width < 4)
        for (const std::int32_t index : points) width = std::max(width, widthFor(index));
    if (width > store.width && !widenPoints(store, width)) return NO_POLYGON;
    // Where there is room for the record and the points, as there is in a
    // mesh that was reserved for: appended without growing, so no guarded
    // growth is needed (nor would appendPolygon take one).
    const std::size_t count = points.size();
    // Taken after the widening, which changes the number of bytes in the store.
    const std::size_t before = store.bytes.size();
    if (store.bytes.capacity() - before >= count * width &&
        rep.polygonStore.size() < rep.polygonStore.capacity() &&
        store.size() + count <= UINT32_MAX) {
        Polygon record;
        record.pointCount = static_cast<std::uint8_t>(count);
        record.firstPoint = static_cast<std::uint32_t>(store.size());
        // The bytes as storePoint writes them: a 4-byte index in its own bytes.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(points.data());
        // Two bytes a point are enough, as widthFor gives 1 or 2 whenever it gives less than 4.
        std::uint8_t narrow[MAX_POLYGON_POINTS * 2];
        if (width < 4) {
            std::uint8_t* at = narrow;
            for (const std::int32_t index : points) {
                storePoint(at, width, index);
                at += width;
            }
            bytes = narrow;
        }
        store.bytes.append(bytes, count * width);
        rep.polygonStore.push_back(record);
        return static_cast<std::int32_t>(rep.polygonStore.size() - 1);
    }
    const std::int32_t polygon = appendPolygon(rep, points.size());
    if (polygon == NO_POLYGON) return NO_POLYGON;
    // The address is taken only after appendPolygon, whose growth may have moved the bytes.
    std::uint8_t* at =
        rep.pointStore.bytes.data() + std::size_t{rep.polygonStore.back().firstPoint} * width;
    for (const std::int32_t index : points) {
        storePoint(at, width, index);
        at += width;
    }
    return polygon;
}

// The points all read as index 0 until the caller stores others, which must fit the store's
// present width, as nothing is widened here.
std::int32_t createPolygon(Rep& rep, std::int32_t pointCount) {
    if (pointCount < 0 || pointCount > MAX_POLYGON_POINTS) return NO_POLYGON;
    return appendPolygon(rep, static_cast<std::size_t>(pointCount));
}

// Both counts are in addition to what the Rep already holds. When only the second reservation
// fails, the first one stays.
bool reservePolygons(Rep& rep, std::size_t polygons, std::size_t points) {
    PointStore& store = rep.pointStore;
    // While no index is stored the width can be chosen freely, and the largest valid index decides
    // it: 256 vertices end at index 255 and take one byte, 257 take two. Choosing it now spares
    // createPolygon a widening that would give up the reserved bytes.
    if (store.bytes.empty() && rep.vertexCount() > 0) store.width = widthFor(rep.vertexCount() - 1);
    const std::size_t polygonsWanted = rep.polygonStore.size() + polygons;
    const std::size_t bytesWanted = store.bytes.size() + points * store.width;
    if (polygonsWanted > rep.polygonStore.capacity()) {
        if (!tryGrow(true, [&] { rep.polygonStore.reserve(polygonsWanted); })) return false;
        adviseLargeStorage(rep.polygonStore.data(), rep.polygonStore.capacity() * sizeof(Polygon));
    }
    if (bytesWanted <= store.bytes.capacity()) return true;
    if (!tryGrow(true, [&] { store.bytes.reserve(bytesWanted); })) return false;
    adviseLargeStorage(store.bytes.data(), store.bytes.capacity());
    return true;
}

void adviseLargeStorage(const void* data, std::size_t bytes) {
    // Huge pages of 2 MiB: below a few of them the hint saves nothing.
    constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
    if (bytes < 4 * HUGE_PAGE) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // The start is rounded up and the end down, so that the hint covers only whole huge pages
    // inside the buffer: 9 MiB starting at 3 MiB give the range from 4 to 12 MiB. The result is
    // ignored, since a refused hint changes no contents.
    const std::uintptr_t from = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t to = (start + bytes) & ~(HUGE_PAGE - 1);
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// The result points into the point store, so adding or widening points can leave it dangling.
PolygonPoints polygonPoints(const Rep& rep, std::int32_t polygon) {
    const Polygon& p = polygonAt(rep, polygon);
    const std::uint8_t width = rep.pointStore.width;
    return {rep.pointStore.bytes.data() + std::size_t{p.firstPoint} * width, p.pointCount, width};
}

// The Rep must not be in a list yet, as its next is overwritten. Putting size 4 into 5, 3 gives 5,
// 4, 3.
void insertRepBySize(Shape& shape, Rep* rep, float size) {
    if (!rep) return;
    rep->size = size;
    rep->next = nullptr;
    if (!shape.reps) {
        shape.reps = rep;
        return;
    }
    if (rep->size > shape.reps->size) {
        rep->next = shape.reps;
        shape.reps = rep;
        return;
    }
    // Before the first following Rep that is strictly smaller: equal sizes go after.
    Rep* at = shape.reps;
    while (at->next && !(at->next->size < rep->size)) at = at->next;
    rep->next = at->next;
    at->next = rep;
}

// Links at the front, so the list runs newest first: adding 0, 1, 2 is walked as 2, 1, 0.
void addPolygon(Rep& rep, std::int32_t polygon) {
    rep.polygonStore[static_cast<std::size_t>(polygon)].next = rep.polygons;
    rep.polygons = polygon;
}

namespace {

// The first head of rep's detail lists whose polygon is not below polygon.
// A reader files under the newest polygon that has details, or a newer
// one: the last head is tried first, so that filing costs no search.
const PolygonDetails* detailsFrom(const RepArray<PolygonDetails>& details, std::int32_t polygon) {
    // With heads for 2, 5 and 9, polygon 12 gives the end, 9 the last head, and 4 the head of 5;
    // callers must therefore compare the polygon of what they get.
    if (details.empty() || details.back().polygon < polygon) return details.end();
    if (details.back().polygon == polygon) return details.end() - 1;
    return std::lower_bound(
        details.begin(), details.end(), polygon,
        [](const PolygonDetails& head, std::int32_t p) { return head.polygon < p; });
}

} // namespace

// Gives the newest detail; the others follow through next.
std::int32_t polygonDetails(const Rep& rep, std::int32_t polygon) {
    const RepExtras* extras = rep.vertexNormals.extras();
    if (!extras) return NO_POLYGON;
    const PolygonDetails* head = detailsFrom(extras->details, polygon);
    return head != extras->details.end() && head->polygon == polygon ? head->first : NO_POLYGON;
}

bool addDetailPolygon(Rep& rep, std::int32_t polygon, std::int32_t detail) {
    const bool hadExtras = rep.vertexNormals.extras() != nullptr;
    if (!hadExtras && !tryGrow(true, [&] { (void)rep.vertexNormals.makeExtras(); })) return false;
    RepArray<PolygonDetails>& details = rep.vertexNormals.extras()->details;
    std::int32_t& next = rep.polygonStore[static_cast<std::size_t>(detail)].next;
    // Kept as an index, since the append below may move the array.
    const auto at = static_cast<std::size_t>(detailsFrom(details, polygon) - details.begin());
    if (at < details.size() && details[at].polygon == polygon) {
        next = details[at].first;
        details[at].first = detail;
        return true;
    }
    // The detail's next is still untouched here, so a failure leaves the record as it was.
    if (!tryAppend(details, PolygonDetails{polygon, detail})) {
        if (!hadExtras) rep.vertexNormals.clear(); // no normals yet: the extras go
        return false;
    }
    // A head for a polygon below the newest one's moves into its place.
    std::rotate(details.begin() + static_cast<std::ptrdiff_t>(at), details.end() - 1,
                details.end());
    next = NO_POLYGON;
    return true;
}

// For corners (0,0,0), (2,0,0), (2,1,0), u is (0,1,0) and v is (-2,0,0); their cross product
// (0,0,2) scales to (0,0,1), so points that run counterclockwise face the viewer.
Vector computePolygonNormal(const Rep& rep, std::int32_t polygon) {
    const PolygonPoints points = polygonPoints(rep, polygon);
    if (points.size() < 3) return Vector{1, 0, 0};
    const std::size_t n = points.size();
    // The corner whose cross product is longest wins, the earliest one on a
    // tie; only the winner is scaled to unit length, as unitCross would.
    float best = 0;
    Vector bestCross;
    for (std::size_t i = 0; i < n; ++i) {
        const Vector& a = rep.vertices[static_cast<std::size_t>(points[i])];
        const Vector& b = rep.vertices[static_cast<std::size_t>(points[(i + 1) % n])];
        const Vector& c = rep.vertices[static_cast<std::size_t>(points[(i + 2) % n])];
        const Vector u = subtractVectors(c, b), v = subtractVectors(a, b);
        const Vector cross{
            toFloat(static_cast<double>(u.y) * v.z - static_cast<double>(u.z) * v.y),
            toFloat(static_cast<double>(u.z) * v.x - static_cast<double>(u.x) * v.z),
            toFloat(static_cast<double>(u.x) * v.y - static_cast<double>(u.y) * v.x)};
        const float weight = toFloat(vectorLength(cross));
        if (weight > best) {
            best = weight;
            bestCross = cross;
        }
    }
    // A zero or NaN length never beats best, so points all on one line end here with the same
    // stand-by normal as fewer than three points.
    if (!(best > 0)) return Vector{1, 0, 0};
    const double inverse = 1.0 / static_cast<double>(best);
    return Vector{toFloat(bestCross.x * inverse), toFloat(bestCross.y * inverse),
                  toFloat(bestCross.z * inverse)};
}

void computeShapeBounds(Shape* shape) {
    if (!shape || !shape->reps) return;
    const Rep* first = shape->reps;
    if (first->vertices.empty()) return;
    // Starting from a real vertex rather than zero keeps the origin out of the box. On the early
    // returns above, the old bounds stay.
    Vector lo = first->vertices.front(), hi = lo;
    for (const Rep* rep = shape->reps; rep; rep = rep->next) {
        for (const Vector& v : rep->vertices) {
            if (v.x < lo.x) lo.x = v.x;
            if (v.y < lo.y) lo.y = v.y;
            if (v.z < lo.z) lo.z = v.z;
            if (v.x > hi.x) hi.x = v.x;
            if (v.y > hi.y) hi.y = v.y;
            if (v.z > hi.z) hi.z = v.z;
        }
    }
    shape->boundsMin = lo;
    shape->boundsMax = hi;
}

// Worked in double, so that the extent of a very large box does not overflow a float; bounds 2 and
// 6 give 4 * 0.5 + 2 = 4.
Vector shapeCenter(const Shape& shape) {
    const Vector& lo = shape.boundsMin;
    const Vector& hi = shape.boundsMax;
    return Vector{toFloat((static_cast<double>(hi.x) - lo.x) * 0.5 + lo.x),
                  toFloat((static_cast<double>(hi.y) - lo.y) * 0.5 + lo.y),
                  toFloat((static_cast<double>(hi.z) - lo.z) * 0.5 + lo.z)};
}

// Half the diagonal of the box, so the sphere encloses its corners: a box from (0,0,0) to (2,4,4)
// has center (1,2,2) and radius 3.
float shapeRadius(const Shape& shape) {
    return toFloat(vectorLength(subtractVectors(shape.boundsMax, shapeCenter(shape))));
}
