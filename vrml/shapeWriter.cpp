#include "vrml/shapeWriter.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "driver/world.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "vrml/output.h"

void writeHueColor(Output& out, int hue) {
    const Palette& palette = currentWorld->palette;
    // A hue outside the table is drawn as hue 0; a range whose middle shade
    // lies past the last entry is drawn with the last entry.
    const HueRange range = palette.hueRanges[(hue >= 0 && hue <= 255) ? hue : 0];
    int entry = range.firstIndex + range.span / 2;
    if (entry > 255) entry = 255;
    const std::uint32_t rgb = paletteColor(&palette, entry);
    const unsigned shift[3] = {16, 8, 0};
    for (int i = 0; i < 3; ++i) {
        if (i) out.put(' ');
        out.putFixed(static_cast<double>((rgb >> shift[i]) & 0x3F) * 0.015625);
    }
}

namespace {

// The Surface that colours colorIndex, or nullptr when the map has none there.
const Surface* entrySurface(const SurfaceMap* map, std::int32_t colorIndex) {
    if (!map || colorIndex < 0 || colorIndex >= map->entryCount) return nullptr;
    const auto i = static_cast<std::size_t>(colorIndex);
    return i < map->entries.size() ? map->entries[i] : nullptr;
}

void writeAmbient(Output& out) {
    const double ambient = writerState.outputAmbient;
    out.putFixed(ambient);
    out.put(' ');
    out.putFixed(ambient);
    out.put(' ');
    out.putFixed(ambient);
}

const Polygon& polygonAt(const Rep& rep, std::int32_t polygon) {
    return rep.polygonStore[static_cast<std::size_t>(polygon)];
}

// True when some polygon of the main list passes the test; stops at the first.
template <class Test> bool anyPolygon(const Rep& rep, Test test) {
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next)
        if (test(polygonAt(rep, p))) return true;
    return false;
}

bool isPoint(const Polygon& p) { return p.pointCount == 1; }
bool isLine(const Polygon& p) { return p.pointCount == 2; }
bool isFace(const Polygon& p) { return p.pointCount >= 3; }

} // namespace

const SurfaceMap* segmentSurfaceMap(const Segment& segment) {
    if (segment.surfaceMap) return segment.surfaceMap;
    return segment.shape ? segment.shape->surfaceMap : nullptr;
}

void writeMaterial(Output& out, const Segment& segment) {
    const SurfaceMap* map = segmentSurfaceMap(segment);
    if (!map || map->entryCount <= 0) return;
    const std::size_t count =
        std::min(static_cast<std::size_t>(map->entryCount), map->entries.size());
    out.put("\tMaterial {\n\t\temissiveColor [ 0.2 0.2 0.2 ]\n\t\tambientColor [ ");
    writeAmbient(out);
    out.put(" ]\n\t\tdiffuseColor [\n");
    for (std::size_t i = 0; i < count; ++i) {
        const Surface* s = map->entries[i];
        if (!s) {
            out.put("\t\t\t0.0 0.0 0.0,\n");
            continue;
        }
        out.put("\t\t\t");
        writeHueColor(out, s->hue);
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

void writeMirroredPoint(Output& out, const Vector& p) {
    const double scale = writerState.outputScale;
    out.putTriple(p.x * scale, p.y * scale, p.z * -scale);
}

void writeRep(Output& out, const Rep& rep, const SurfaceMap* map) {
    out.put("\tCoordinate3 { point [\n");
    for (const Vector& v : rep.vertices) {
        out.put("\t\t");
        writeMirroredPoint(out, v);
        out.put(",\n");
    }
    out.put("\t\t]\n\t}\n");
    writePointSets(out, rep, map);
    writeLineSet(out, rep);
    writeFaceSet(out, rep);
}

void writePointSets(Output& out, const Rep& rep, const SurfaceMap* map) {
    if (!anyPolygon(rep, isPoint)) return;
    // The Separator keeps the per-point materials and the OVERALL binding
    // from reaching the rest of the Segment.
    out.put("\tSeparator {\n\t\tMaterialBinding { value OVERALL }\n");
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        const Polygon& polygon = polygonAt(rep, p);
        if (!isPoint(polygon)) continue;
        out.put("\t\tMaterial {\n\t\t\temissiveColor [ 0.2 0.2 0.2 ]\n\t\t\tambientColor [ ");
        writeAmbient(out);
        out.put(" ]\n\t\t\tdiffuseColor [ ");
        if (const Surface* s = entrySurface(map, polygon.colorIndex))
            writeHueColor(out, s->hue);
        else
            out.put("0.0 0.0 0.0");
        out.put(" ]\n\t\t}\n\t\tPointSet { startIndex ");
        out.putInt(polygonPoints(rep, p)[0]);
        out.put(" numPoints 1 }\n");
    }
    out.put("\t}\n");
}

void writeLineSet(Output& out, const Rep& rep) {
    if (!anyPolygon(rep, isLine)) return;
    out.put("\tIndexedLineSet {\n\t\tcoordIndex [\n\t\t\t");
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        if (!isLine(polygonAt(rep, p))) continue;
        const std::span<const std::int32_t> points = polygonPoints(rep, p);
        out.putInt(points[0]);
        out.put(", ");
        out.putInt(points[1]);
        out.put(", -1,\n\t\t\t");
    }
    out.put("]\n\t\tmaterialIndex [\n");
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        const Polygon& polygon = polygonAt(rep, p);
        if (!isLine(polygon)) continue;
        out.put("\t\t\t");
        out.putInt(polygon.colorIndex);
        out.put(",\n");
    }
    // A line set's materialIndex ends in an extra -1; a face set's does not.
    out.put("\t\t\t-1\n\t\t]\n\t}\n");
}

void writeFaceSet(Output& out, const Rep& rep) {
    if (!anyPolygon(rep, isFace)) return;
    out.put("\tIndexedFaceSet {\n\t\tcoordIndex [\n\t\t\t");
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        if (!isFace(polygonAt(rep, p))) continue;
        for (const std::int32_t index : polygonPoints(rep, p)) {
            out.putInt(index);
            out.put(", ");
        }
        out.put("-1, \n\t\t\t");
    }
    out.put("]\n\t\tmaterialIndex [\n");
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        const Polygon& polygon = polygonAt(rep, p);
        if (!isFace(polygon)) continue;
        out.put("\t\t\t");
        out.putInt(polygon.colorIndex);
        out.put(",\n");
    }
    out.put("\t\t]\n\t}\n");
}
