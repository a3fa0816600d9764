#include "x3d/x3dWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "output/blocks.h"
#include "output/colors.h"
#include "output/names.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/sceneOrder.h"
#include "output/settings.h"
#include "scene/light.h"
#include "scene/math.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/text.h"
#include "scene/world.h"
#include "x3d/nodes.h"

namespace {

// VRML 1.0's default heightAngle, which the VRML 1.0 output keeps for every
// camera.
constexpr std::string_view FIELD_OF_VIEW = "0.785398";
// A shape without a surface map has VRML 1.0's default material: diffuse
// 0.8, ambientColor 0.2, no emissive colour.
constexpr double DEFAULT_DIFFUSE = 0.8;
constexpr double DEFAULT_AMBIENT = 0.2;
// The camera's near distance in world units when the world's is unusable.
constexpr double DEFAULT_HITHER = 10.0;
// NavigationInfo's avatarSize after the near distance: the defaults of the
// standard (eye height, step height).
constexpr std::string_view AVATAR_REST = " 1.6 0.75";

// Polygon kinds, in the order their Shapes are written (as the VRML 1.0
// output writes a Rep's points, lines and faces), and the finishes of each.
constexpr int KIND_POINT = 0, KIND_LINE = 1, KIND_FACE = 2, KINDS = 3;
constexpr int FINISHES = 3;
constexpr int GROUPS = KINDS * FINISHES;

int kindOf(const Polygon& p) {
    return p.pointCount >= 3 ? KIND_FACE : p.pointCount == 2 ? KIND_LINE : KIND_POINT;
}

// The axis and angle of a unit quaternion; none for the identity.
struct AxisAngle {
    double x = 0, y = 0, z = 1, angle = 0;
    bool identity = true;
};

AxisAngle axisAngle(const Quaternion& q) {
    AxisAngle a;
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(s > 1e-12)) return a;
    a = {q.x / s, q.y / s, q.z / s, 2.0 * std::atan2(s, q.w), false};
    return a;
}

// The emissive grey of a material: the VRML 1.0 material's emissiveColor
// plus the part of the ambient light that its ambientColor takes, at most 1.
// VRML 1.0 renderers light every face with that ambient light; VRML97 and
// X3D have none (a light's ambientIntensity lights by the diffuse colour),
// so the VRML 1.0 rendering of a face that no light reaches is kept in the
// emissive colour, with ambientIntensity 0.
double unlitLevel(double emissive, double ambient) {
    return std::clamp(emissive + AMBIENT_LIGHT_LEVEL * ambient, 0.0, 1.0);
}

// "x y z\n" of a vertex in output units: the same text in both encodings,
// whose lists need no commas.
char* pointAt(char* at, const Vector& p, double scale) {
    at = mirroredPointAt(at, p, scale);
    *at++ = '\n';
    return at;
}
constexpr std::size_t POINT_ROOM = MIRRORED_POINT_ROOM + 1;

// "i j k -1\n": a face or line in coordIndex, its indices Width bytes each.
template <std::uint8_t Width> char* indicesAt(char* at, const PolygonPoints& points) {
    const std::uint8_t* p = points.data();
    for (std::size_t k = 0; k < points.size(); ++k, p += Width) {
        at = intAt(at, loadPoint(p, Width));
        *at++ = ' ';
    }
    *at++ = '-';
    *at++ = '1';
    *at++ = '\n';
    return at;
}
constexpr std::size_t INDICES_ROOM = MAX_POLYGON_POINTS * (INT_ROOM + 1) + 4;

char* intLineAt(char* at, long v) {
    at = intAt(at, v);
    *at++ = '\n';
    return at;
}
constexpr std::size_t INT_LINE_ROOM = INT_ROOM + 2;
static_assert(POINT_ROOM <= MAX_ITEM_ROOM && INDICES_ROOM <= MAX_ITEM_ROOM);

// How a Segment's polygons are coloured: the Color node of its map (one
// colour per entry, then black for the indices outside the map), or none.
struct Coloring {
    const SurfaceMap* map = nullptr; // nullptr: the default material
    std::string name;                // the Color node's DEF name once written
};

// The index of a polygon's colour in the Color node.
std::int32_t colorSlot(const Polygon& p, const SurfaceMap* map) {
    return p.colorIndex >= 0 && p.colorIndex < map->entryCount ? p.colorIndex : map->entryCount;
}

// The main-list polygons of one group cut into blocks for the threads: the
// first polygon of each and how many; empty when one thread writes the list.
struct Blocks {
    std::vector<std::int32_t> starts;
    std::vector<std::size_t> counts;
};

struct Writer {
    Output& out;
    NodeWriter nodes;
    const World& world;
    const WriterSettings& settings;
    X3dEncoding encoding;
    UniqueNames names{};
    std::string_view source{};      // the world file's name as UTF-8
    std::uint64_t namesLeftOut = 0; // DEF names and descriptions that found no storage
    unsigned long coordinates = 0, colors = 0;
    // The group of every main-list polygon of the Rep being written, when
    // they all share one: the lists then need no test per polygon.
    int onlyGroup = -1;

    // The finish of each entry of the Segment's map, looked up once: a
    // map of more entries than this is looked up polygon by polygon.
    // A map whose table finds no storage is looked up polygon by polygon too.
    static constexpr std::int32_t FINISH_TABLE_MOST = 1 << 20;
    std::vector<std::uint8_t> finishes{};
    bool finishTable = false; // finishes holds the map's finishes

    // The group of a main-list polygon: its kind and the finish of its surface.
    [[nodiscard]] int groupOf(const Polygon& p, const SurfaceMap* map) const {
        int finish = 0;
        if (map && p.colorIndex >= 0 && p.colorIndex < map->entryCount)
            finish = finishTable ? finishes[static_cast<std::size_t>(p.colorIndex)]
                                 : static_cast<int>(surfaceFinish(mapEntry(map, p.colorIndex)));
        return kindOf(p) * FINISHES + finish;
    }
    [[nodiscard]] bool inGroup(const Polygon& p, const SurfaceMap* map, int group) const {
        return group == onlyGroup || groupOf(p, map) == group;
    }

    [[nodiscard]] bool x3d() const { return encoding != X3dEncoding::VRML97; }
    [[nodiscard]] double scale() const { return settings.outputScale; }

    void header();
    void footer();
    void worldInfo();
    void navigation(const Camera* first);
    void background();
    void light(const Light& light, double radius);
    void camera(const Camera& camera);
    void segments(const Segment* first);
    void openSegment(const Segment& segment);
    void closeSegment(const Segment& segment);
    void shape(const Segment& segment);
    void rep(const Rep& rep, Coloring& coloring);
    void groupShape(const Rep& rep, int group, std::size_t count, Coloring& coloring,
                    const std::string& coordName, bool& coordWritten);
    void appearance(int kind, int finish, bool hasMap);
    void coordinate(const Rep& rep, const std::string& name, bool& written);
    void color(Coloring& coloring);
    void triple(double x, double y, double z) { out.putTriple(x, y, z); }
    // The DEF name of a node: the name made unique, or none when storage
    // runs out for it.
    std::string defName(std::string_view name, std::string_view prefix = {});

    template <class Format>
    void polygonList(const Rep& rep, int group, std::size_t count, const SurfaceMap* map,
                     const Blocks& blocks, std::size_t room, Format format);
    Blocks cut(const Rep& rep, int group, std::size_t count, const SurfaceMap* map);
};

std::string Writer::defName(std::string_view name, std::string_view prefix) {
    std::string def;
    if (!runGuarded([&] { def = names.take(plainName(name, prefix)); })) ++namesLeftOut;
    return def;
}

void Writer::header() {
    if (encoding == X3dEncoding::XML) {
        out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        out.put("<X3D profile='Interchange' version='3.3'>\n<head>\n");
        out.put("<component name='Lighting' level='2'/>\n");
        out.put("<component name='Navigation' level='2'/>\n");
        out.put("<meta name='generator' content='QUENDARL'/>\n</head>\n<Scene>\n");
        return;
    }
    out.put(encoding == X3dEncoding::VRML97 ? "#VRML V2.0 utf8\n" : "#X3D V3.3 utf8\n");
    out.put("#\n# Converted from '");
    for (const char c : source) {
        const auto u = static_cast<unsigned char>(c);
        out.put(u < 0x20 || u == 0x7F ? '?' : c);
    }
    out.put("' by QUENDARL\n#\n\n");
    if (x3d()) {
        // Lighting 2 holds PointLight, Navigation 2 the LOD node.
        out.put("PROFILE Interchange\nCOMPONENT Lighting:2\nCOMPONENT Navigation:2\n\n");
    }
}

void Writer::footer() {
    if (encoding == X3dEncoding::XML)
        out.put("</Scene>\n</X3D>\n");
    else
        out.put("\n# End of file\n");
}

void Writer::worldInfo() {
    nodes.open("", "WorldInfo");
    nodes.field("title");
    nodes.putString(source);
    nodes.endField();
    nodes.close();
}

// The browser's headlight stays on, as view3dscene lights a VRML 1.0 scene;
// the near and far distance of the camera bound at load go where the
// standards keep them: the first avatarSize (the collision distance, from
// which browsers set the near plane) and visibilityLimit.
void Writer::navigation(const Camera* first) {
    nodes.open("", "NavigationInfo");
    nodes.field("headlight", nodes.boolean(true));
    if (first) {
        const double s = std::fabs(scale());
        const double hither = std::isfinite(first->hither) && first->hither > 0
                                  ? static_cast<double>(first->hither)
                                  : DEFAULT_HITHER;
        nodes.field("avatarSize");
        nodes.openList();
        out.putFixed(hither * s);
        out.put(AVATAR_REST);
        out.put(' ');
        nodes.closeList();
        nodes.endField();
        if (std::isfinite(first->yon) && first->yon > hither) {
            nodes.field("visibilityLimit");
            out.putFixed(first->yon * s);
            nodes.endField();
        }
    }
    nodes.close();
}

void Writer::background() {
    nodes.open("", "Background");
    nodes.field("skyColor");
    nodes.openList();
    writeHueColor(out, *settings.palette, world.backdropColors[world.backdropColorCount - 1]);
    out.put(' ');
    nodes.closeList();
    nodes.endField();
    nodes.close();
}

void Writer::light(const Light& light, double radius) {
    const std::string name = defName(light.name);
    const Matrix& placed = worldOf(light.segment);
    if (light.type == LightType::POINT) {
        nodes.open("", "PointLight", name);
        nodes.field("location");
        const OutputPoint p = mirroredPoint(placed.translation, scale());
        triple(p.x, p.y, p.z);
        nodes.endField();
        // VRML 1.0 point lights keep their strength at every distance.
        nodes.field("attenuation", "1 0 0");
        nodes.field("radius");
        out.putFixed(radius);
        nodes.endField();
    } else {
        nodes.open("", "DirectionalLight", name);
        nodes.field("direction");
        const Vector d = lightDirection(placed);
        triple(d.x, d.y, d.z);
        nodes.endField();
        // X3D scopes a directional light to its group unless it is global;
        // at the top of the scene it lights every shape either way.
        if (x3d()) nodes.field("global", nodes.boolean(true));
    }
    if (!(light.lightFlags & LIGHT_ON)) nodes.field("on", nodes.boolean(false));
    if (light.intensity != 1.0f) {
        nodes.field("intensity");
        out.putFixed(light.intensity);
        nodes.endField();
    }
    nodes.close();
}

void Writer::camera(const Camera& camera) {
    const std::string name = defName(camera.name, "camera_");
    const Matrix& placed = worldOf(camera.segment);
    nodes.open("", "Viewpoint", name);
    nodes.field("position");
    const OutputPoint p = mirroredPoint(placed.translation, scale());
    triple(p.x, p.y, p.z);
    nodes.endField();
    const AxisAngle a = axisAngle(cameraTurn(placed));
    if (!a.identity) {
        nodes.field("orientation");
        triple(a.x, a.y, a.z);
        out.put(' ');
        out.putFixed(a.angle);
        nodes.endField();
    }
    nodes.field("fieldOfView", FIELD_OF_VIEW);
    std::string description;
    if (!runGuarded([&] {
            if (!vrmlName(camera.name).empty()) description = utf8Text(camera.name);
        }))
        ++namesLeftOut;
    if (!description.empty()) {
        nodes.field("description");
        nodes.putString(description);
        nodes.endField();
    }
    nodes.close();
}

bool hasBody(const Segment& s) { return s.shape && s.shape->reps; }

void Writer::openSegment(const Segment& s) {
    nodes.open("", "Transform", defName(s.name));
    const Vector& t = s.local->translation;
    // A negative zero compares equal to zero and writes no translation.
    if (t.x != 0 || t.y != 0 || t.z != 0) {
        nodes.field("translation");
        const OutputPoint p = mirroredPoint(t, scale());
        triple(p.x, p.y, p.z);
        nodes.endField();
    }
    const AxisAngle a = axisAngle(segmentTurn(s.local));
    if (!a.identity) {
        nodes.field("rotation");
        triple(a.x, a.y, a.z);
        out.put(' ');
        out.putFixed(a.angle);
        nodes.endField();
    }
    if (!hasBody(s) && !s.firstChild) return;
    nodes.openNodes("children");
    if (hasBody(s)) shape(s);
}

void Writer::closeSegment(const Segment& s) {
    if (hasBody(s) || s.firstChild) nodes.closeNodes();
    nodes.close();
}

void Writer::segments(const Segment* first) {
    // Depth first without recursion, as the VRML 1.0 writer walks: a chain
    // of a million nested Segments must not exhaust the stack.
    const Segment* const top = first ? first->parent : nullptr;
    const Segment* s = first;
    while (s) {
        if (out.failed()) return; // nothing more can be written
        if (isWrittenSegment(*s)) {
            openSegment(*s);
            if (s->firstChild) {
                s = s->firstChild;
                continue;
            }
            closeSegment(*s);
        }
        while (!s->nextSibling) {
            s = s->parent;
            if (!s || s == top) return;
            closeSegment(*s);
        }
        s = s->nextSibling;
    }
}

void Writer::shape(const Segment& segment) {
    const Shape& shape = *segment.shape;
    const SurfaceMap* map = segmentSurfaceMap(segment);
    Coloring coloring;
    finishTable = false;
    if (map && map->entryCount > 0) {
        coloring.map = map;
        finishTable = map->entryCount <= FINISH_TABLE_MOST &&
                      tryResize(finishes, static_cast<std::size_t>(map->entryCount));
        if (finishTable) {
            for (std::int32_t i = 0; i < map->entryCount; ++i)
                finishes[static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(surfaceFinish(mapEntry(map, i)));
        }
    }
    if (!shape.reps->next) {
        rep(*shape.reps, coloring);
        return;
    }
    // One range fewer than levels: past the last range the last level
    // shows, as it does past the VRML 1.0 output's last range.
    nodes.open("", "LOD");
    nodes.field("range");
    nodes.openList();
    for (const Rep* r = shape.reps; r && r->next; r = r->next) {
        out.putFixed(lodRange(shape, *r, scale()));
        out.put(' ');
    }
    nodes.closeList();
    nodes.endField();
    nodes.openNodes(x3d() ? "children" : "level");
    for (const Rep* r = shape.reps; r; r = r->next) {
        nodes.open("", "Group");
        nodes.openNodes("children");
        rep(*r, coloring);
        nodes.closeNodes();
        nodes.close();
    }
    nodes.closeNodes();
    nodes.close();
}

void Writer::rep(const Rep& rep, Coloring& coloring) {
    std::size_t counts[GROUPS] = {};
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next)
        ++counts[groupOf(polygonAt(rep, p), coloring.map)];
    const std::string coordName = "P-" + std::to_string(++coordinates);
    bool coordWritten = false;
    onlyGroup = -1;
    if (std::count_if(counts, counts + GROUPS, [](std::size_t n) { return n > 0; }) == 1)
        onlyGroup = static_cast<int>(
            std::find_if(counts, counts + GROUPS, [](std::size_t n) { return n > 0; }) - counts);
    for (int g = 0; g < GROUPS && !out.failed(); ++g)
        if (counts[g] > 0) groupShape(rep, g, counts[g], coloring, coordName, coordWritten);
}

void Writer::appearance(int kind, int finish, bool hasMap) {
    nodes.open("appearance", "Appearance");
    nodes.open("material", "Material");
    const double a = hasMap ? settings.outputAmbient : DEFAULT_AMBIENT;
    const double e = unlitLevel(hasMap ? EMISSIVE_LEVEL : 0.0, a);
    if (kind != KIND_FACE && !hasMap) {
        // Points and lines are unlit and drawn in the emissive colour:
        // that of the default material is its diffuse grey.
        nodes.field("emissiveColor");
        triple(DEFAULT_DIFFUSE, DEFAULT_DIFFUSE, DEFAULT_DIFFUSE);
        nodes.endField();
    } else {
        if (!hasMap) {
            nodes.field("diffuseColor");
            triple(DEFAULT_DIFFUSE, DEFAULT_DIFFUSE, DEFAULT_DIFFUSE);
            nodes.endField();
        }
        nodes.field("emissiveColor");
        triple(e, e, e);
        nodes.endField();
    }
    nodes.field("ambientIntensity", "0");
    const auto f = static_cast<Finish>(finish);
    nodes.field("shininess");
    out.putFixed(f == Finish::PLAIN ? 0.0 : SHINY_SHININESS);
    nodes.endField();
    if (f == Finish::GLASS) {
        nodes.field("transparency");
        out.putFixed(GLASS_TRANSPARENCY);
        nodes.endField();
    }
    nodes.close();
    nodes.close();
}

void Writer::coordinate(const Rep& rep, const std::string& name, bool& written) {
    if (written) {
        nodes.use("coord", "Coordinate", name);
        return;
    }
    written = true;
    nodes.open("coord", "Coordinate", name);
    nodes.field("point");
    nodes.openList();
    const double s = scale();
    const std::size_t count = rep.vertices.size();
    const std::size_t blocks = blocksFor(count, settings.threads);
    if (blocks <= 1) {
        TextBuffer& buffer = out.scratch();
        for (const Vector& v : rep.vertices) buffer.commit(pointAt(buffer.room(POINT_ROOM), v, s));
        buffer.flush();
    } else {
        writeBlocks(out, settings.threads, blocks, [&](std::size_t b, TextBuffer& buffer) {
            const std::size_t last = std::min(count, (b + 1) * BLOCK_ITEMS);
            for (std::size_t i = b * BLOCK_ITEMS; i < last; ++i)
                buffer.commit(pointAt(buffer.room(POINT_ROOM), rep.vertices[i], s));
        });
    }
    nodes.closeList();
    nodes.endField();
    nodes.close();
}

void Writer::color(Coloring& coloring) {
    if (!coloring.name.empty()) {
        nodes.use("color", "Color", coloring.name);
        return;
    }
    coloring.name = "C-" + std::to_string(++colors);
    nodes.open("color", "Color", coloring.name);
    nodes.field("color");
    nodes.openList();
    const SurfaceMap* map = coloring.map;
    for (std::int32_t i = 0; i < map->entryCount && !out.failed(); ++i) {
        if (const Surface* s = mapEntry(map, i))
            writeHueColor(out, *settings.palette, s->hue);
        else
            out.put("0.0 0.0 0.0");
        out.put('\n');
    }
    out.put("0.0 0.0 0.0\n"); // the colour of an index outside the map
    nodes.closeList();
    nodes.endField();
    nodes.close();
}

Blocks Writer::cut(const Rep& rep, int group, std::size_t count, const SurfaceMap* map) {
    Blocks blocks;
    if (blocksFor(count, settings.threads) <= 1) return blocks;
    // Without room for the blocks the list is written by one thread: the
    // same text.
    const auto none = [&] {
        blocks.starts.clear();
        blocks.counts.clear();
        return std::move(blocks);
    };
    // A block ends after BLOCK_ITEMS polygons or as many points and polygons
    // as BLOCK_ITEMS triangles, so that blocks of long faces stay short.
    std::size_t items = 0, weight = 0;
    for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
        const Polygon& polygon = polygonAt(rep, p);
        if (!inGroup(polygon, map, group)) continue;
        if (items == 0 && !tryAppend(blocks.starts, p)) return none();
        ++items;
        weight += std::size_t{polygon.pointCount} + 1;
        if (items == BLOCK_ITEMS || weight >= 4 * BLOCK_ITEMS) {
            if (!tryAppend(blocks.counts, items)) return none();
            items = weight = 0;
        }
    }
    if (items > 0 && !tryAppend(blocks.counts, items)) return none();
    return blocks;
}

// Writes the main-list polygons of the group, format(at, index, polygon)
// formatting each into at most `room` characters, in the blocks given.
template <class Format>
void Writer::polygonList(const Rep& rep, int group, std::size_t count, const SurfaceMap* map,
                         const Blocks& blocks, std::size_t room, Format format) {
    const auto next = [&](std::int32_t p) {
        while (p != NO_POLYGON && !inGroup(polygonAt(rep, p), map, group))
            p = polygonAt(rep, p).next;
        return p;
    };
    if (blocks.starts.empty()) {
        TextBuffer& buffer = out.scratch();
        std::size_t written = 0;
        for (std::int32_t p = next(rep.polygons); p != NO_POLYGON && written < count;
             p = next(polygonAt(rep, p).next), ++written)
            buffer.commit(format(buffer.room(room), p, polygonAt(rep, p)));
        buffer.flush();
        return;
    }
    writeBlocks(out, settings.threads, blocks.starts.size(),
                [&](std::size_t b, TextBuffer& buffer) {
                    std::int32_t p = blocks.starts[b];
                    for (std::size_t k = 0; k < blocks.counts[b]; ++k) {
                        const Polygon& polygon = polygonAt(rep, p);
                        buffer.commit(format(buffer.room(room), p, polygon));
                        p = next(polygon.next);
                    }
                });
}

void Writer::groupShape(const Rep& rep, int group, std::size_t count, Coloring& coloring,
                        const std::string& coordName, bool& coordWritten) {
    const int kind = group / FINISHES, finish = group % FINISHES;
    const SurfaceMap* map = coloring.map;
    const std::string_view FALSE_VALUE = nodes.boolean(false);
    nodes.open("", "Shape");
    appearance(kind, finish, map != nullptr);
    if (kind == KIND_POINT) {
        // A PointSet draws every point of its Coordinate: the points get one
        // of their own, and their colours one Color entry each.
        nodes.open("geometry", "PointSet");
        nodes.open("coord", "Coordinate");
        nodes.field("point");
        nodes.openList();
        const double s = scale();
        polygonList(rep, group, count, map, Blocks{}, POINT_ROOM,
                    [&](char* at, std::int32_t p, const Polygon&) {
                        const std::int32_t index = polygonPoints(rep, p)[0];
                        const bool inside =
                            index >= 0 && static_cast<std::size_t>(index) < rep.vertices.size();
                        return pointAt(at, inside ? rep.vertices[index] : Vector{}, s);
                    });
        nodes.closeList();
        nodes.endField();
        nodes.close();
        if (map) {
            nodes.open("color", "Color");
            nodes.field("color");
            nodes.openList();
            for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
                const Polygon& polygon = polygonAt(rep, p);
                if (!inGroup(polygon, map, group)) continue;
                if (const Surface* surface = mapEntry(map, polygon.colorIndex))
                    writeHueColor(out, *settings.palette, surface->hue);
                else
                    out.put("0.0 0.0 0.0");
                out.put('\n');
            }
            nodes.closeList();
            nodes.endField();
            nodes.close();
        }
        nodes.close();
        nodes.close();
        return;
    }
    const Blocks blocks = cut(rep, group, count, map);
    nodes.open("geometry", kind == KIND_FACE ? "IndexedFaceSet" : "IndexedLineSet");
    if (kind == KIND_FACE) {
        // The stored order is clockwise seen from the front, once mirrored;
        // both sides show, as the VRML 1.0 output's ShapeHints make them.
        nodes.field("ccw", FALSE_VALUE);
        nodes.field("solid", FALSE_VALUE);
        nodes.field("creaseAngle", "0");
    }
    if (map) nodes.field("colorPerVertex", FALSE_VALUE);
    nodes.field("coordIndex");
    nodes.openList();
    // One width for the whole Rep: the loop is chosen once.
    const auto indices = [&](auto width) {
        polygonList(rep, group, count, map, blocks, INDICES_ROOM,
                    [&](char* at, std::int32_t p, const Polygon&) {
                        return indicesAt<decltype(width)::value>(at, polygonPoints(rep, p));
                    });
    };
    switch (rep.pointStore.width) {
    case 1: indices(std::integral_constant<std::uint8_t, 1>{}); break;
    case 2: indices(std::integral_constant<std::uint8_t, 2>{}); break;
    default: indices(std::integral_constant<std::uint8_t, 4>{}); break;
    }
    nodes.closeList();
    nodes.endField();
    if (map) {
        nodes.field("colorIndex");
        nodes.openList();
        polygonList(rep, group, count, map, blocks, INT_LINE_ROOM,
                    [&](char* at, std::int32_t, const Polygon& polygon) {
                        return intLineAt(at, colorSlot(polygon, map));
                    });
        nodes.closeList();
        nodes.endField();
    }
    coordinate(rep, coordName, coordWritten);
    if (map) color(coloring);
    nodes.close();
    nodes.close();
}

// The smallest and largest corner, in world units, of a box that holds
// every written shape.
struct SceneBox {
    Vector low, high;
    bool empty = true;
};

SceneBox sceneBox(const World& world) {
    SceneBox box;
    walkSegments(world.rootSegments, [&](const Segment* s) {
        if (!hasBody(*s)) return 0;
        const Shape& shape = *s->shape;
        for (int corner = 0; corner < 8; ++corner) {
            const Vector local{corner & 1 ? shape.boundsMax.x : shape.boundsMin.x,
                               corner & 2 ? shape.boundsMax.y : shape.boundsMin.y,
                               corner & 4 ? shape.boundsMax.z : shape.boundsMin.z};
            const Vector p = transformPoint(s->world, local);
            if (box.empty) {
                box.low = box.high = p;
                box.empty = false;
            }
            box.low = {std::min(box.low.x, p.x), std::min(box.low.y, p.y),
                       std::min(box.low.z, p.z)};
            box.high = {std::max(box.high.x, p.x), std::max(box.high.y, p.y),
                        std::max(box.high.z, p.z)};
        }
        return 0;
    });
    return box;
}

// A radius, in output units, that reaches every shape from the point p.
double reachingRadius(const SceneBox& box, const Vector& p, double scale) {
    if (box.empty) return 0.0;
    double farthest = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double dx = (corner & 1 ? box.high.x : box.low.x) - static_cast<double>(p.x);
        const double dy = (corner & 2 ? box.high.y : box.low.y) - static_cast<double>(p.y);
        const double dz = (corner & 4 ? box.high.z : box.low.z) - static_cast<double>(p.z);
        farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // Past the last shape by a little, so that rounding to six decimals
    // never leaves the farthest corner outside.
    const double r = farthest * std::fabs(scale);
    return std::isfinite(r) ? r * 1.001 + 0.001 : std::numeric_limits<double>::max();
}

// The most nodes open at once: the nesting of the written Segments (walked
// as Writer::segments walks them) and, inside the innermost, an LOD, a
// Group, a Shape, its geometry and the geometry's Coordinate.
constexpr std::size_t NODES_INSIDE_A_SEGMENT = 5;
std::size_t openNodesAtMost(const Segment* first) {
    const Segment* const top = first ? first->parent : nullptr;
    std::size_t depth = 0, most = 0;
    const Segment* s = first;
    while (s) {
        if (isWrittenSegment(*s)) {
            most = std::max(most, ++depth);
            if (s->firstChild) {
                s = s->firstChild;
                continue;
            }
            --depth;
        }
        while (!s->nextSibling) {
            s = s->parent;
            if (!s || s == top) return most + NODES_INSIDE_A_SEGMENT;
            --depth;
        }
        s = s->nextSibling;
    }
    return most + NODES_INSIDE_A_SEGMENT;
}

} // namespace

WriteOutcome writeX3dScene(Output& out, const World& world, const WriterSettings& settings,
                           std::string_view sourceName, X3dEncoding encoding) {
    Writer w{.out = out,
             .nodes = NodeWriter(out, encoding == X3dEncoding::XML),
             .world = world,
             .settings = settings,
             .encoding = encoding};
    // What the writing needs of storage of its own is had first; without
    // it nothing is written.
    std::string source;
    if (!runGuarded([&] { source = utf8Text(sourceName); }) ||
        !w.nodes.reserve(openNodesAtMost(world.rootSegments)))
        return {WriteOutcome::OUT_OF_MEMORY};
    w.source = source;
    w.header();
    w.worldInfo();
    // The camera named "1" first, so that every browser binds it at load,
    // then every other one in list order.
    const Camera* first = firstCamera(world);
    w.navigation(first ? first : world.cameras);
    if (settings.writeBackground) w.background();
    // The VRML 1.0 output's light of its own, along -z at full strength.
    w.nodes.open("", "DirectionalLight");
    if (w.x3d()) w.nodes.field("global", w.nodes.boolean(true));
    w.nodes.close();
    bool anyPoint = false;
    for (const Light* light = world.lights; light; light = light->next)
        anyPoint = anyPoint || light->type == LightType::POINT;
    const SceneBox box = anyPoint ? sceneBox(world) : SceneBox{};
    for (const Light* light = world.lights; light && !out.failed(); light = light->next)
        w.light(*light, reachingRadius(box, worldOf(light->segment).translation, w.scale()));
    forEachCameraInOrder(world, [&](const Camera& camera) {
        if (!out.failed()) w.camera(camera);
    });
    w.segments(world.rootSegments);
    w.footer();
    return {WriteOutcome::WRITTEN, 0, w.namesLeftOut};
}
