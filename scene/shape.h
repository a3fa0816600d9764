#pragma once
// Shapes, their representations (levels of detail) and polygons.
//
// Polygons are held compactly inside their Rep: the records in one vector,
// their vertex indices in one shared index vector. A Polygon is named by its
// position in Rep::polygonStore; NO_POLYGON ends a list.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "scene/math.h"

struct SurfaceMap;

inline constexpr std::int32_t NO_POLYGON = -1;
inline constexpr std::uint16_t POLYGON_FLAG_I = 0x02;

struct Polygon {
    std::int32_t colorIndex = 0;
    Vector normal{1, 0, 0};
    std::uint16_t flags = 0;
    std::int32_t details = NO_POLYGON; // first of this polygon's detail list
    std::int32_t next = NO_POLYGON;    // next in the list that holds this one
    std::int32_t pointCount = 0;       // 1 a point, 2 a line, 3 or more a face
    std::uint32_t firstPoint = 0;      // position of points[0] in Rep::pointStore
    // The format's tag, branch and reserved fields are always 0 / none here
    // and are not stored.
};

struct Rep {
    float size = 0;
    Rep* next = nullptr;
    std::uint8_t sorting = 1;
    std::int32_t vertexCount = 0;
    std::vector<Vector> vertices;
    std::vector<Vector> vertexNormals;  // empty: the Rep has no vertex normals
    std::int32_t polygons = NO_POLYGON; // head of the main list
    std::vector<Polygon> polygonStore;
    std::vector<std::int32_t> pointStore;
};

struct Shape {
    Vector center;
    float radius = 0;
    Vector boundsMin;
    Vector boundsMax;
    SurfaceMap* surfaceMap = nullptr;
    Rep* reps = nullptr;
    Shape* next = nullptr;     // link in allShapes
    Shape* previous = nullptr; // bookkeeping beside allShapes, for unlinking without a walk
    // Every Shape is named NO_NAME ("No Name"); the name is not stored.
};

struct ShapeState {
    Shape* allShapes = nullptr; // newest first
};
extern ShapeState shapeState;
void resetShapes();

[[nodiscard]] Shape* createShape();
// Frees a Rep that no Shape lists, with its vertices and polygons.
void releaseRep(Rep* rep);
// Takes a Shape that nothing refers to any more out of allShapes and frees
// it with its Reps; its surfaceMap is left to the caller.
void releaseShape(Shape* shape);
// A Rep with vertexCount vertices (contents zero), or nullptr for a count
// below 1 or when storage runs out. withNormals adds the normals array.
[[nodiscard]] Rep* createRep(std::int32_t vertexCount, bool withNormals);
// A Rep with no vertices yet, for readers that append vertices as they read them.
[[nodiscard]] Rep* createEmptyRep();
// A new Polygon of pointCount points in rep; returns its index, or
// NO_POLYGON when pointCount is negative or storage runs out.
[[nodiscard]] std::int32_t createPolygon(Rep& rep, std::int32_t pointCount);
[[nodiscard]] std::span<std::int32_t> polygonPoints(Rep& rep, std::int32_t polygon);
[[nodiscard]] std::span<const std::int32_t> polygonPoints(const Rep& rep, std::int32_t polygon);
void insertRepBySize(Shape& shape, Rep* rep, float size);
void addPolygon(Rep& rep, std::int32_t polygon);
// Sets the polygon's normal from the rep's vertices (all indices must be valid).
void computePolygonNormal(Rep& rep, std::int32_t polygon);
void computeShapeBounds(Shape* shape);
