#include "vrml/shapeWriter.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "driver/world.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "vrml/output.h"
#include "vrml/values.h"

namespace {

// The Surface that colours colorIndex, or nullptr when the map has none there.
const Surface* entrySurface(const SurfaceMap* map, std::int32_t colorIndex) {
    if (!map || colorIndex < 0 || colorIndex >= map->entryCount) return nullptr;
    const auto i = static_cast<std::size_t>(colorIndex);
    return i < map->entries.size() ? map->entries[i] : nullptr;
}

const Polygon& polygonAt(const Rep& rep, std::int32_t polygon) {
    return rep.polygonStore[static_cast<std::size_t>(polygon)];
}

// The first polygon of the main list, from p on, that passes the test;
// NO_POLYGON when none does.
template <class Test> std::int32_t nextPassing(const Rep& rep, std::int32_t p, Test test) {
    while (p != NO_POLYGON && !test(polygonAt(rep, p))) p = polygonAt(rep, p).next;
    return p;
}

// True when some polygon of the main list passes the test; stops at the first.
template <class Test> bool anyPolygon(const Rep& rep, Test test) {
    return nextPassing(rep, rep.polygons, test) != NO_POLYGON;
}

// fn(index, polygon) for each polygon of the main list that passes the test,
// in list order. The detail polygons filed under them are not visited.
template <class Test, class Fn> void forEachPolygon(const Rep& rep, Test test, Fn fn) {
    for (std::int32_t p = nextPassing(rep, rep.polygons, test); p != NO_POLYGON;
         p = nextPassing(rep, polygonAt(rep, p).next, test))
        fn(p, polygonAt(rep, p));
}

bool isPoint(const Polygon& p) { return p.pointCount == 1; }
bool isLine(const Polygon& p) { return p.pointCount == 2; }
bool isFace(const Polygon& p) { return p.pointCount >= 3; }

} // namespace

const SurfaceMap* segmentSurfaceMap(const Segment& segment) {
    if (segment.surfaceMap) return segment.surfaceMap;
    return segment.shape ? segment.shape->surfaceMap : nullptr;
}

void writeMaterial(Output& out, const Segment& segment, const WriterSettings& settings) {
    const SurfaceMap* map = segmentSurfaceMap(segment);
    if (!map || map->entryCount <= 0) return;
    const std::size_t count =
        std::min(static_cast<std::size_t>(map->entryCount), map->entries.size());
    out.put("\tMaterial {\n\t\temissiveColor [ 0.2 0.2 0.2 ]\n\t\tambientColor [ ");
    writeAmbient(out, settings.outputAmbient);
    out.put(" ]\n\t\tdiffuseColor [\n");
    for (std::size_t i = 0; i < count; ++i) {
        const Surface* s = map->entries[i];
        if (!s) {
            out.put("\t\t\t0.0 0.0 0.0,\n");
            continue;
        }
        out.put("\t\t\t");
        writeHueColor(out, *settings.palette, s->hue);
        out.put(",\n");
    }
    out.put("\t\t\t]\n\t\tshininess [\n");
    for (std::size_t i = 0; i < count; ++i) {
        const Surface* s = map->entries[i];
        const bool shiny = s && (s->type == SURFACE_METAL || s->type == SURFACE_GLASS);
        out.put(shiny ? "\t\t\t0.5,\n" : "\t\t\t0.0,\n");
    }
    out.put("\t\t\t]\n\t\ttransparency [\n");
    for (std::size_t i = 0; i < count; ++i) {
        const Surface* s = map->entries[i];
        out.put(s && s->type == SURFACE_GLASS ? "\t\t\t0.5,\n" : "\t\t\t0.0,\n");
    }
    out.put("\t\t\t]\n\t}\n");
}

void writeRep(Output& out, const Rep& rep, const SurfaceMap* map, const WriterSettings& settings) {
    out.put("\tCoordinate3 { point [\n");
    for (const Vector& v : rep.vertices) {
        out.put("\t\t");
        writeMirroredPoint(out, v, settings.outputScale);
        out.put(",\n");
    }
    out.put("\t\t]\n\t}\n");
    if (out.failed()) return; // the rest could not be written either
    writePointSets(out, rep, map, settings);
    writeLineSet(out, rep);
    writeFaceSet(out, rep);
}

void writePointSets(Output& out, const Rep& rep, const SurfaceMap* map,
                    const WriterSettings& settings) {
    if (!anyPolygon(rep, isPoint)) return;
    // The Separator keeps the per-point materials and the OVERALL binding
    // from reaching the rest of the Segment.
    out.put("\tSeparator {\n\t\tMaterialBinding { value OVERALL }\n");
    forEachPolygon(rep, isPoint, [&](std::int32_t p, const Polygon& polygon) {
        out.put("\t\tMaterial {\n\t\t\temissiveColor [ 0.2 0.2 0.2 ]\n\t\t\tambientColor [ ");
        writeAmbient(out, settings.outputAmbient);
        out.put(" ]\n\t\t\tdiffuseColor [ ");
        if (const Surface* s = entrySurface(map, polygon.colorIndex))
            writeHueColor(out, *settings.palette, s->hue);
        else
            out.put("0.0 0.0 0.0");
        out.put(" ]\n\t\t}\n\t\tPointSet { startIndex ");
        out.putInt(polygonPoints(rep, p)[0]);
        out.put(" numPoints 1 }\n");
    });
    out.put("\t}\n");
}

void writeLineSet(Output& out, const Rep& rep) {
    if (!anyPolygon(rep, isLine)) return;
    out.put("\tIndexedLineSet {\n\t\tcoordIndex [\n\t\t\t");
    forEachPolygon(rep, isLine, [&](std::int32_t p, const Polygon&) {
        const std::span<const std::int32_t> points = polygonPoints(rep, p);
        out.putInt(points[0]);
        out.put(", ");
        out.putInt(points[1]);
        out.put(", -1,\n\t\t\t");
    });
    out.put("]\n\t\tmaterialIndex [\n");
    forEachPolygon(rep, isLine, [&](std::int32_t, const Polygon& polygon) {
        out.put("\t\t\t");
        out.putInt(polygon.colorIndex);
        out.put(",\n");
    });
    // A line set's materialIndex ends in an extra -1; a face set's does not.
    out.put("\t\t\t-1\n\t\t]\n\t}\n");
}

void writeFaceSet(Output& out, const Rep& rep) {
    if (!anyPolygon(rep, isFace)) return;
    out.put("\tIndexedFaceSet {\n\t\tcoordIndex [\n\t\t\t");
    forEachPolygon(rep, isFace, [&](std::int32_t p, const Polygon&) {
        for (const std::int32_t index : polygonPoints(rep, p)) {
            out.putInt(index);
            out.put(", ");
        }
        out.put("-1, \n\t\t\t");
    });
    out.put("]\n\t\tmaterialIndex [\n");
    forEachPolygon(rep, isFace, [&](std::int32_t, const Polygon& polygon) {
        out.put("\t\t\t");
        out.putInt(polygon.colorIndex);
        out.put(",\n");
    });
    out.put("\t\t]\n\t}\n");
}
