#include "scene/shape.h"

#include <utility>

#include "scene/pool.h"

ShapeState shapeState{};

namespace {

struct ShapePools {
    Pool<Shape> shapes;
    Pool<Rep> reps;
};
ShapePools pools;

float toFloat(double v) { return static_cast<float>(v); }

} // namespace

void resetShapes() {
    pools = ShapePools{};
    shapeState = ShapeState{};
}

Shape* createShape() {
    Shape* shape = pools.shapes.create();
    if (!shape) return nullptr;
    linkAtHead(shapeState.allShapes, shape);
    return shape;
}

void releaseRep(Rep* rep) { pools.reps.release(rep); }

void releaseShape(Shape* shape) {
    if (!shape) return;
    for (Rep* rep = shape->reps; rep;) {
        Rep* const next = rep->next;
        releaseRep(rep);
        rep = next;
    }
    unlinkFrom(shapeState.allShapes, shape);
    pools.shapes.release(shape);
}

Rep* createEmptyRep() { return pools.reps.create(); }

Rep* createRep(std::int32_t vertexCount, bool withNormals) {
    if (vertexCount < 1) return nullptr;
    Rep* rep = pools.reps.create();
    if (!rep) return nullptr;
    if (!tryResize(rep->vertices, static_cast<std::size_t>(vertexCount))) {
        releaseRep(rep);
        return nullptr;
    }
    rep->vertexCount = vertexCount;
    // Without room for the normals the Rep goes on without them.
    if (withNormals) (void)tryResize(rep->vertexNormals, static_cast<std::size_t>(vertexCount));
    return rep;
}

std::int32_t createPolygon(Rep& rep, std::int32_t pointCount) {
    if (pointCount < 0) return NO_POLYGON;
    Polygon p;
    p.pointCount = pointCount;
    p.firstPoint = static_cast<std::uint32_t>(rep.pointStore.size());
    if (!tryResize(rep.pointStore, rep.pointStore.size() + static_cast<std::size_t>(pointCount)))
        return NO_POLYGON;
    if (!tryAppend(rep.polygonStore, p)) {
        rep.pointStore.resize(p.firstPoint); // shrinking never allocates
        return NO_POLYGON;
    }
    return static_cast<std::int32_t>(rep.polygonStore.size() - 1);
}

std::span<std::int32_t> polygonPoints(Rep& rep, std::int32_t polygon) {
    const Polygon& p = rep.polygonStore[static_cast<std::size_t>(polygon)];
    return {rep.pointStore.data() + p.firstPoint, static_cast<std::size_t>(p.pointCount)};
}

std::span<const std::int32_t> polygonPoints(const Rep& rep, std::int32_t polygon) {
    const Polygon& p = rep.polygonStore[static_cast<std::size_t>(polygon)];
    return {rep.pointStore.data() + p.firstPoint, static_cast<std::size_t>(p.pointCount)};
}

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

void addPolygon(Rep& rep, std::int32_t polygon) {
    rep.polygonStore[static_cast<std::size_t>(polygon)].next = rep.polygons;
    rep.polygons = polygon;
}

void computePolygonNormal(Rep& rep, std::int32_t polygon) {
    Polygon& p = rep.polygonStore[static_cast<std::size_t>(polygon)];
    p.normal = Vector{1, 0, 0};
    if (p.pointCount < 3) return;
    const std::span<const std::int32_t> points = polygonPoints(std::as_const(rep), polygon);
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
    if (best > 0) {
        const double inverse = 1.0 / static_cast<double>(best);
        p.normal = Vector{toFloat(bestCross.x * inverse), toFloat(bestCross.y * inverse),
                          toFloat(bestCross.z * inverse)};
    }
}

void computeShapeBounds(Shape* shape) {
    if (!shape || !shape->reps) return;
    const Rep* first = shape->reps;
    if (first->vertices.empty()) return;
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
    shape->center = Vector{toFloat((static_cast<double>(hi.x) - lo.x) * 0.5 + lo.x),
                           toFloat((static_cast<double>(hi.y) - lo.y) * 0.5 + lo.y),
                           toFloat((static_cast<double>(hi.z) - lo.z) * 0.5 + lo.z)};
    shape->radius = toFloat(vectorLength(subtractVectors(hi, shape->center)));
}
