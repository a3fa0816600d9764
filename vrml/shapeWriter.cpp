#include "vrml/shapeWriter.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "output/blocks.h"
#include "output/colors.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/sceneOrder.h"
#include "output/settings.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/world.h"

namespace {

// The first polygon of the main list, from p on, that passes the test;
// NO_POLYGON when none does.
template <class Test> std::int32_t nextPassing(const Rep& rep, std::int32_t p, Test test) {
    while (p != NO_POLYGON && !test(polygonAt(rep, p))) p = polygonAt(rep, p).next;
    return p;
}

// fn(index, polygon) for each polygon of the main list that passes the test,
// in list order. The detail polygons filed under them are not visited.
template <class Test, class Fn> void forEachPolygon(const Rep& rep, Test test, Fn fn) {
    for (std::int32_t p = nextPassing(rep, rep.polygons, test); p != NO_POLYGON;
         p = nextPassing(rep, polygonAt(rep, p).next, test))
        fn(p, polygonAt(rep, p));
}

constexpr auto isPoint = [](const Polygon& p) { return p.pointCount == 1; };
constexpr auto isLine = [](const Polygon& p) { return p.pointCount == 2; };
constexpr auto isFace = [](const Polygon& p) { return p.pointCount >= 3; };

// "\t\t%f %f %f,\n" of one vertex, as writeMirroredPoint writes it, but
// straight into the buffer: the point lists of large meshes go through here.
char* pointLineAt(char* at, const Vector& p, double scale) {
    *at++ = '\t';
    *at++ = '\t';
    at = mirroredPointAt(at, p, scale);
    *at++ = ',';
    *at++ = '\n';
    return at;
}
constexpr std::size_t POINT_LINE_ROOM = MIRRORED_POINT_ROOM + 4;

// The face's indices in coordIndex: "%d, " each, then "-1, \n\t\t\t".
template <std::uint8_t Width> char* faceAt(char* at, const PolygonPoints& points) {
    const std::uint8_t* p = points.data();
    for (std::size_t k = 0; k < points.size(); ++k, p += Width) {
        at = intAt(at, loadPoint(p, Width));
        *at++ = ',';
        *at++ = ' ';
    }
    constexpr std::string_view END = "-1, \n\t\t\t";
    return at + END.copy(at, END.size());
}
constexpr std::size_t FACE_ROOM = MAX_POLYGON_POINTS * (INT_ROOM + 2) + 16;
static_assert(FACE_ROOM <= MAX_ITEM_ROOM && POINT_LINE_ROOM <= MAX_ITEM_ROOM);

// How a list of main-list polygons is cut into blocks: none for one
// block written by the calling thread alone, else the first polygon and
// the number of polygons of each. A block ends after BLOCK_ITEMS polygons
// or as many points and polygons as BLOCK_ITEMS triangles, whichever comes
// first, so that blocks of long faces stay as short as those of triangles.
struct PolygonBlocks {
    std::vector<std::int32_t> starts;
    std::vector<std::size_t> counts;
};

// Adds a face to the blocks being cut (see PolygonBlocks).
struct BlockCutter {
    PolygonBlocks blocks;
    std::size_t total = 0, items = 0, weight = 0;
    void add(std::int32_t p, const Polygon& polygon) {
        if (items == 0) blocks.starts.push_back(p);
        ++items;
        ++total;
        weight += std::size_t{polygon.pointCount} + 1;
        if (items == BLOCK_ITEMS || weight >= 4 * BLOCK_ITEMS) {
            blocks.counts.push_back(items);
            items = weight = 0;
        }
    }
    PolygonBlocks finish(int threads) {
        if (items > 0) blocks.counts.push_back(items);
        if (blocksFor(total, threads) <= 1) blocks = PolygonBlocks{};
        return std::move(blocks);
    }
};

// What the main list holds, found in one walk: whether it has points,
// lines and faces, and, with threads, how its faces are cut into blocks.
struct MainList {
    bool points = false, lines = false, faces = false;
    PolygonBlocks faceBlocks;
};

MainList surveyMainList(const Rep& rep, int threads) {
    MainList list;
    BlockCutter cutter;
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        const Polygon& polygon = polygonAt(rep, p);
        if (isFace(polygon)) {
            list.faces = true;
            if (threads > 1) cutter.add(p, polygon);
        } else if (isLine(polygon)) {
            list.lines = true;
        } else if (isPoint(polygon)) {
            list.points = true;
        }
        // On one thread the walk ends once every kind is seen.
        if (threads <= 1 && list.points && list.lines && list.faces) break;
    }
    if (threads > 1) list.faceBlocks = cutter.finish(threads);
    return list;
}

// Writes the main-list polygons that pass the test, `perItem(at, index,
// polygon)` formatting each into at most `room` characters, in the blocks
// given.
template <class Test, class Format>
void writePolygonList(Output& out, const Rep& rep, int threads, const PolygonBlocks& blocks,
                      Test test, std::size_t room, Format perItem) {
    if (blocks.starts.empty()) {
        TextBuffer& buffer = out.scratch();
        forEachPolygon(rep, test, [&](std::int32_t p, const Polygon& polygon) {
            buffer.commit(perItem(buffer.room(room), p, polygon));
        });
        buffer.flush();
        return;
    }
    writeBlocks(out, threads, blocks.starts.size(), [&](std::size_t b, TextBuffer& buffer) {
        const std::size_t items = blocks.counts[b];
        std::int32_t p = blocks.starts[b];
        for (std::size_t k = 0; k < items; ++k) {
            const Polygon& polygon = polygonAt(rep, p);
            buffer.commit(perItem(buffer.room(room), p, polygon));
            p = nextPassing(rep, polygon.next, test);
        }
    });
}

// "\t\t\t%d,\n" of a polygon's colour index.
char* materialIndexAt(char* at, const Polygon& polygon) {
    *at++ = '\t';
    *at++ = '\t';
    *at++ = '\t';
    at = intAt(at, polygon.colorIndex);
    *at++ = ',';
    *at++ = '\n';
    return at;
}
constexpr std::size_t MATERIAL_INDEX_ROOM = INT_ROOM + 8;

} // namespace

namespace {
void writePoints(Output& out, const Rep& rep, const SurfaceMap* map,
                 const WriterSettings& settings);
void writeLines(Output& out, const Rep& rep);
void writeFaces(Output& out, const Rep& rep, int threads, const PolygonBlocks& blocks);
} // namespace

void writeMaterial(Output& out, const Segment& segment, const WriterSettings& settings) {
    const SurfaceMap* map = segmentSurfaceMap(segment);
    if (!map || map->entryCount <= 0) return;
    const std::int32_t count = map->entryCount;
    out.put("\tMaterial {\n\t\temissiveColor [ 0.2 0.2 0.2 ]\n\t\tambientColor [ ");
    writeAmbient(out, settings.outputAmbient);
    out.put(" ]\n\t\tdiffuseColor [\n");
    for (std::int32_t i = 0; i < count; ++i) {
        const Surface* s = mapEntry(map, i);
        if (!s) {
            out.put("\t\t\t0.0 0.0 0.0,\n");
            continue;
        }
        out.put("\t\t\t");
        writeHueColor(out, *settings.palette, s->hue);
        out.put(",\n");
    }
    out.put("\t\t\t]\n\t\tshininess [\n");
    for (std::int32_t i = 0; i < count; ++i) {
        const Surface* s = mapEntry(map, i);
        const bool shiny = surfaceFinish(s) != Finish::PLAIN;
        out.put(shiny ? "\t\t\t0.5,\n" : "\t\t\t0.0,\n");
    }
    out.put("\t\t\t]\n\t\ttransparency [\n");
    for (std::int32_t i = 0; i < count; ++i) {
        const Surface* s = mapEntry(map, i);
        out.put(surfaceFinish(s) == Finish::GLASS ? "\t\t\t0.5,\n" : "\t\t\t0.0,\n");
    }
    out.put("\t\t\t]\n\t}\n");
}

void writeRep(Output& out, const Rep& rep, const SurfaceMap* map, const WriterSettings& settings) {
    out.put("\tCoordinate3 { point [\n");
    const double scale = settings.outputScale;
    const std::size_t count = rep.vertices.size();
    const std::size_t blocks = blocksFor(count, settings.threads);
    if (blocks <= 1) {
        TextBuffer& buffer = out.scratch();
        for (const Vector& v : rep.vertices)
            buffer.commit(pointLineAt(buffer.room(POINT_LINE_ROOM), v, scale));
        buffer.flush();
    } else {
        writeBlocks(out, settings.threads, blocks, [&](std::size_t b, TextBuffer& buffer) {
            const std::size_t last = std::min(count, (b + 1) * BLOCK_ITEMS);
            for (std::size_t i = b * BLOCK_ITEMS; i < last; ++i)
                buffer.commit(pointLineAt(buffer.room(POINT_LINE_ROOM), rep.vertices[i], scale));
        });
    }
    out.put("\t\t]\n\t}\n");
    if (out.failed()) return; // the rest could not be written either
    const MainList list = surveyMainList(rep, settings.threads);
    if (list.points) writePoints(out, rep, map, settings);
    if (list.lines) writeLines(out, rep);
    if (list.faces) writeFaces(out, rep, settings.threads, list.faceBlocks);
}

namespace {

// The lists of a Rep that has polygons of their kind.
void writePoints(Output& out, const Rep& rep, const SurfaceMap* map,
                 const WriterSettings& settings) {
    // The Separator keeps the per-point materials and the OVERALL binding
    // from reaching the rest of the Segment.
    out.put("\tSeparator {\n\t\tMaterialBinding { value OVERALL }\n");
    forEachPolygon(rep, isPoint, [&](std::int32_t p, const Polygon& polygon) {
        out.put("\t\tMaterial {\n\t\t\temissiveColor [ 0.2 0.2 0.2 ]\n\t\t\tambientColor [ ");
        writeAmbient(out, settings.outputAmbient);
        out.put(" ]\n\t\t\tdiffuseColor [ ");
        if (const Surface* s = mapEntry(map, polygon.colorIndex))
            writeHueColor(out, *settings.palette, s->hue);
        else
            out.put("0.0 0.0 0.0");
        out.put(" ]\n\t\t}\n\t\tPointSet { startIndex ");
        out.putInt(polygonPoints(rep, p)[0]);
        out.put(" numPoints 1 }\n");
    });
    out.put("\t}\n");
}

void writeLines(Output& out, const Rep& rep) {
    out.put("\tIndexedLineSet {\n\t\tcoordIndex [\n\t\t\t");
    forEachPolygon(rep, isLine, [&](std::int32_t p, const Polygon&) {
        const PolygonPoints points = polygonPoints(rep, p);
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

void writeFaces(Output& out, const Rep& rep, int threads, const PolygonBlocks& blocks) {
    out.put("\tIndexedFaceSet {\n\t\tcoordIndex [\n\t\t\t");
    // One width for the whole Rep: the loop is chosen once.
    const auto faces = [&](auto width) {
        writePolygonList(out, rep, threads, blocks, isFace, FACE_ROOM,
                         [&](char* at, std::int32_t p, const Polygon&) {
                             return faceAt<decltype(width)::value>(at, polygonPoints(rep, p));
                         });
    };
    switch (rep.pointStore.width) {
    case 1: faces(std::integral_constant<std::uint8_t, 1>{}); break;
    case 2: faces(std::integral_constant<std::uint8_t, 2>{}); break;
    default: faces(std::integral_constant<std::uint8_t, 4>{}); break;
    }
    out.put("]\n\t\tmaterialIndex [\n");
    writePolygonList(out, rep, threads, blocks, isFace, MATERIAL_INDEX_ROOM,
                     [](char* at, std::int32_t, const Polygon& polygon) {
                         return materialIndexAt(at, polygon);
                     });
    out.put("\t\t]\n\t}\n");
}

} // namespace
