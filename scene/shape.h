#pragma once
// Shapes, their representations (levels of detail) and polygons.
//
// Polygons are held compactly inside their Rep: the records in one vector,
// their vertex indices in one shared index vector. A Polygon is named by its
// position in Rep::polygonStore; NO_POLYGON ends a list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scene/math.h"
#include "scene/pool.h"
#include "scene/smallBlocks.h"
#include "scene/text.h"

struct SurfaceMap;

inline constexpr std::int32_t NO_POLYGON = -1;
inline constexpr std::uint8_t POLYGON_FLAG_I = 0x02;
// No reader makes a polygon of more points: a PLG polygon line keeps at
// most 100 indices and a polyobj statement at most 6.
inline constexpr std::int32_t MAX_POLYGON_POINTS = 255;

// 12 bytes: a mesh holds one per polygon line, so the record stays small.
// A colorIndex is at most 0xFFFF (a load's Surfaces are told apart by
// type, hue and value, 16 bits in all; an indexed colour keeps 15 bits),
// so it shares its word with the flags and the point count.
struct Polygon {
    std::int32_t colorIndex : 22 = 0;
    std::uint32_t flags : 2 = 0;
    std::uint8_t pointCount = 0;    // 1 a point, 2 a line, 3 or more a face
    std::int32_t next = NO_POLYGON; // next in the list that holds this one
    std::uint32_t firstPoint = 0;   // position of points[0] in Rep::pointStore
    // The format's tag, branch and reserved fields are always 0 / none here
    // and are not stored; the face normal is computed where it is read
    // (computePolygonNormal). The detail polygons filed under a polygon,
    // which few files have, are listed in the Rep's extras (polygonDetails).
};
static_assert(sizeof(Polygon) == 12);

// The vertex indices of all polygons of a Rep, each in the fewest bytes
// that hold every index stored so far: 1 byte while all are below 256, 2
// below 65,536, else 4. Storing an index that does not fit widens all.
struct PointStore {
    RepArray<std::uint8_t> bytes;
    std::uint8_t width = 1; // bytes per index: 1, 2 or 4

    // Widths 1, 2 and 4 are shifts by 0, 1 and 2: no division on the hot path.
    [[nodiscard]] std::size_t size() const { return bytes.size() >> (width >> 1); }
    [[nodiscard]] std::size_t capacity() const { return bytes.capacity() >> (width >> 1); }
};

// One index stored at `at` in `width` bytes.
[[nodiscard]] inline std::int32_t loadPoint(const std::uint8_t* at, std::uint8_t width) {
    if (width == 1) return *at;
    if (width == 2) {
        std::uint16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    std::int32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// The points of one polygon, read-only, in stored order.
class PolygonPoints {
  public:
    PolygonPoints(const std::uint8_t* data, std::size_t count, std::uint8_t width)
        : data_(data), count_(count), width_(width) {}
    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::uint8_t width() const { return width_; }
    [[nodiscard]] const std::uint8_t* data() const { return data_; }
    [[nodiscard]] std::int32_t operator[](std::size_t k) const {
        return loadPoint(data_ + k * width_, width_);
    }

    class Iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::int32_t;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::int32_t;

        Iterator(const PolygonPoints* points, std::size_t k) : points_(points), k_(k) {}
        std::int32_t operator*() const { return (*points_)[k_]; }
        Iterator& operator++() {
            ++k_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++k_;
            return before;
        }
        bool operator==(const Iterator& other) const { return k_ == other.k_; }

      private:
        const PolygonPoints* points_;
        std::size_t k_;
    };
    [[nodiscard]] Iterator begin() const { return {this, 0}; }
    [[nodiscard]] Iterator end() const { return {this, count_}; }

  private:
    const std::uint8_t* data_;
    std::size_t count_;
    std::uint8_t width_;
};

// The head of one polygon's detail list: the polygon it is filed under and
// the first detail polygon, the others following it by their next links.
struct PolygonDetails {
    std::int32_t polygon = NO_POLYGON;
    std::int32_t first = NO_POLYGON;
};

// What few Reps have, kept behind one address that a Rep without any of it
// leaves null: per-vertex normals, and the heads of the detail lists of
// its polygons, by ascending polygon.
struct RepExtras {
    RepArray<Vector> normals;
    RepArray<PolygonDetails> details;
};

// The per-vertex normals of a Rep, which few files give, read as an array:
// empty when the Rep has none. They are the first of the Rep's extras, so
// that reading them costs one address, as an array of their own would; the
// extras' other lists are reached through extras().
class VertexNormals {
  public:
    [[nodiscard]] bool empty() const noexcept { return !extras_ || extras_->normals.empty(); }
    [[nodiscard]] std::size_t size() const noexcept {
        return extras_ ? extras_->normals.size() : 0;
    }
    [[nodiscard]] std::size_t capacity() const noexcept {
        return extras_ ? extras_->normals.capacity() : 0;
    }
    [[nodiscard]] const Vector* data() const noexcept {
        return extras_ ? extras_->normals.data() : nullptr;
    }
    [[nodiscard]] const Vector* begin() const noexcept { return data(); }
    [[nodiscard]] const Vector* end() const noexcept { return data() + size(); }
    [[nodiscard]] const Vector& operator[](std::size_t i) const noexcept {
        return extras_->normals[i];
    }
    [[nodiscard]] Vector& operator[](std::size_t i) noexcept { return extras_->normals[i]; }
    // The array, nullptr before one is made.
    [[nodiscard]] RepArray<Vector>* array() noexcept {
        return extras_ ? &extras_->normals : nullptr;
    }
    // The array, made empty when there is none; throws std::bad_alloc.
    [[nodiscard]] RepArray<Vector>& make() { return makeExtras().normals; }
    // Frees the normals; the other extras stay.
    void clear() noexcept {
        if (!extras_) return;
        RepArray<Vector>().swap(extras_->normals);
        if (extras_->details.empty()) extras_.reset();
    }

    // The Rep's extras, nullptr while it has none.
    [[nodiscard]] const RepExtras* extras() const noexcept { return extras_.get(); }
    [[nodiscard]] RepExtras* extras() noexcept { return extras_.get(); }
    // The extras, made empty when there are none; throws std::bad_alloc.
    [[nodiscard]] RepExtras& makeExtras() {
        if (!extras_) extras_ = std::make_unique<RepExtras>();
        return *extras_;
    }

  private:
    std::unique_ptr<RepExtras> extras_;
};

// 88 bytes: a file of many small objects holds one Rep per object, so the
// fields are ordered for the small ones to fill each other's gaps, and its
// arrays take 16 bytes each (RepArray).
struct Rep {
    Rep* next = nullptr;
    RepArray<Vector> vertices;
    // Empty: the Rep has no vertex normals. Its other extras (detail
    // lists) sit behind the same address.
    VertexNormals vertexNormals;
    RepArray<Polygon> polygonStore;
    // Its width is followed by the fields below, in the room that would
    // pad it.
    [[no_unique_address]] PointStore pointStore;
    std::uint8_t sorting = 1;
    std::int32_t polygons = NO_POLYGON; // head of the main list
    float size = 0;
    // The name that the PLG file's header line gives this object or
    // ##MULTI part, as read; empty for a Rep of no file (polyobj).
    ShortText name;

    // The number of its vertices, which no reader lets pass INT32_MAX.
    [[nodiscard]] std::int32_t vertexCount() const noexcept {
        return static_cast<std::int32_t>(vertices.size());
    }
};
static_assert(sizeof(Rep) == 88);

// 56 bytes: a scene of many small objects holds one per object. The
// centre and radius that the writers place and cull a Shape by follow from
// its bounds (shapeCenter, shapeRadius), so they are not stored. Only the
// Segments that carry a Shape refer to it: no list of all Shapes is kept,
// so releasing one unlinks it from nothing.
struct Shape {
    Vector boundsMin;
    Vector boundsMax;
    SurfaceMap* surfaceMap = nullptr;
    Rep* reps = nullptr;
    Shape* next = nullptr; // link among the released Shapes of the Pool
    // Loaded by a FIG file's plgfile statement: the figure's Segment that
    // carries it names the part (its Reps keep the PLG file's names too).
    bool figurePart = false;
};
static_assert(sizeof(Shape) == 56);

// The Shapes of a scene and their storage.
struct ShapeState {
    // First, so that it outlives the Reps whose arrays it holds.
    SmallBlocks blocks;
    Pool<Shape> pool;
    Pool<Rep> reps;
};

[[nodiscard]] Shape* createShape();
// Frees a Rep that no Shape lists, with its vertices and polygons.
void releaseRep(Rep* rep);
// Frees a Shape that nothing refers to any more, with its Reps; its
// surfaceMap is left to the caller.
void releaseShape(Shape* shape);
// A Rep with vertexCount vertices (contents zero), or nullptr for a count
// below 1 or when storage runs out. withNormals adds the normals array.
[[nodiscard]] Rep* createRep(std::int32_t vertexCount, bool withNormals);
// A Rep with no vertices yet, for readers that append vertices as they read them.
[[nodiscard]] Rep* createEmptyRep();
// A new Polygon with the given points in rep (stored in this order);
// returns its index, or NO_POLYGON for more than MAX_POLYGON_POINTS points
// or when storage runs out.
[[nodiscard]] std::int32_t createPolygon(Rep& rep, std::span<const std::int32_t> points);
// The same with pointCount points, each 0; NO_POLYGON for a negative count.
[[nodiscard]] std::int32_t createPolygon(Rep& rep, std::int32_t pointCount);
// Room for this many more polygons and points without growing, the points
// as wide as the Rep's vertexCount needs (while no polygon is stored yet).
// False when there is no room: the Rep then grows as it goes.
[[nodiscard]] bool reservePolygons(Rep& rep, std::size_t polygons, std::size_t points);
// Asks the system to back the storage of a large array (a mesh's
// vertices, polygons or points, reserved up front) with huge pages, where
// it can: a few faults in place of one every 4 KiB. Only a hint: nothing
// changes where the system does not take it.
void adviseLargeStorage(const void* data, std::size_t bytes);
// A new Polygon of count points given as PointStore holds them (in the
// store's width, in stored order), appended where room was reserved for
// it: no growth, no widening. NO_POLYGON when the room is not there (the
// caller then makes it with createPolygon, which grows as needed).
[[nodiscard]] inline std::int32_t appendReservedPolygon(Rep& rep, const std::uint8_t* packed,
                                                        std::size_t count) {
    PointStore& store = rep.pointStore;
    const std::size_t bytes = count * store.width;
    const std::size_t points = store.size();
    if (store.bytes.capacity() - store.bytes.size() < bytes ||
        rep.polygonStore.size() == rep.polygonStore.capacity() || points + count > UINT32_MAX)
        return NO_POLYGON;
    Polygon record;
    record.pointCount = static_cast<std::uint8_t>(count);
    record.firstPoint = static_cast<std::uint32_t>(points);
    store.bytes.append(packed, bytes);
    rep.polygonStore.push_back(record);
    return static_cast<std::int32_t>(rep.polygonStore.size() - 1);
}
[[nodiscard]] PolygonPoints polygonPoints(const Rep& rep, std::int32_t polygon);
// The record of a polygon of rep, by its index.
[[nodiscard]] inline const Polygon& polygonAt(const Rep& rep, std::int32_t polygon) {
    return rep.polygonStore[static_cast<std::size_t>(polygon)];
}
void insertRepBySize(Shape& shape, Rep* rep, float size);
void addPolygon(Rep& rep, std::int32_t polygon);
// The first polygon of the detail list filed under polygon, NO_POLYGON
// when it has none; the rest follow by their next links.
[[nodiscard]] std::int32_t polygonDetails(const Rep& rep, std::int32_t polygon);
// Files detail at the head of the detail list of polygon, its next link
// then the list's old head. False when storage runs out, nothing then
// changed. Filed under the newest polygon that has details or a newer
// one, as a reader files them, it costs no search.
[[nodiscard]] bool addDetailPolygon(Rep& rep, std::int32_t polygon, std::int32_t detail);
// The polygon's unit normal from the rep's vertices (all indices must be
// valid); (1, 0, 0) for fewer than three points or no area. Nothing that
// is written reads it, so it is computed only when asked for.
[[nodiscard]] Vector computePolygonNormal(const Rep& rep, std::int32_t polygon);
// The box of the vertices of all of the shape's Reps, kept as the shape's
// bounds; nothing changes for a shape without Reps or whose first Rep has
// no vertices.
void computeShapeBounds(Shape* shape);
// The middle of the shape's bounds.
[[nodiscard]] Vector shapeCenter(const Shape& shape);
// The distance from shapeCenter to the bounds' largest corner: the radius
// of a sphere about the centre that holds the shape.
[[nodiscard]] float shapeRadius(const Shape& shape);
