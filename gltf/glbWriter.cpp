#include "gltf/glbWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <string_view>
#include <vector>

#include "gltf/json.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/settings.h"
#include "scene/color.h"
#include "scene/light.h"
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
};

// The primitive of a polygon that is not written.
constexpr std::uint32_t NO_GROUP = 0xFFFFFFFF;

// How a polygon shows: from both sides, or as the first or the second face
// of a back-to-back pair, each from its front only (see forEachListed).
enum class Side { BOTH, PAIR_FIRST, PAIR_SECOND };

// One primitive: the polygons of one kind, material and half of a pair of a
// Rep. The second faces of pairs have primitives of their own: view3dscene,
// which computes the normals of a primitive itself, draws the two faces of a
// pair that share one primitive in stripes, even when each is one-sided.
struct Group {
    std::int32_t material = 0;
    std::uint8_t kind = KIND_FACE;
    bool pairSecond = false;
    std::uint64_t indexCount = 0;
};

// A group's (material, kind, half) as one number, below 6 per material.
std::size_t groupKey(const Group& g) {
    return (static_cast<std::size_t>(g.material) * KINDS + g.kind) * 2 + (g.pairSecond ? 1 : 0);
}
constexpr std::size_t KEYS_PER_MATERIAL = KINDS * 2;

// What the writer keeps of each Rep between its passes, found in one walk
// of its polygons and vertices: its primitives (a range of Writer::allGroups),
// whether its normals are written, and the box of its output positions.
struct RepInfo {
    const Rep* rep = nullptr;
    const SurfaceMap* map = nullptr; // the map of the Segment that carries it
    std::uint64_t vertexCount = 0;
    std::uint64_t firstGroup = 0;
    std::uint32_t groupCount = 0;
    bool hasNormals = false;
    bool allUsable = true; // every polygon of the main list is written
    float low[3] = {0, 0, 0};
    float high[3] = {0, 0, 0};
};

// Where the Rep at hand starts in each buffer view and in the lists.
struct RepPlace {
    std::uint64_t firstVertex = 0;
    std::uint64_t firstNormal = 0;
    std::uint64_t firstIndex = 0;
    std::uint64_t firstAccessor = 0;
    std::uint64_t mesh = 0;
    bool hasNormals = false;
};

struct Totals {
    std::uint64_t vertices = 0;
    std::uint64_t normals = 0;
    std::uint64_t indices = 0;
    std::uint64_t accessors = 0;
    std::uint64_t meshes = 0;
    std::uint64_t lodNodes = 0; // nodes for the levels of detail
    std::uint64_t roots = 0;
    std::uint64_t lights = 0; // the headlight included
    std::uint64_t cameras = 0;
};

bool isWritten(const Segment& s) { return s.firstChild || s.shape; }

bool hasName(const std::string& name) { return !name.empty() && !equalsIgnoreCase(name, NO_NAME); }

const Polygon& polygonAt(const Rep& rep, std::int32_t polygon) {
    return rep.polygonStore[static_cast<std::size_t>(polygon)];
}

// A polygon with points that all lie among the Rep's vertices.
bool usablePolygon(const Rep& rep, std::int32_t p) {
    if (polygonAt(rep, p).pointCount < 1) return false;
    const std::size_t count = rep.vertices.size();
    for (const std::int32_t i : polygonPoints(rep, p))
        if (i < 0 || static_cast<std::size_t>(i) >= count) return false;
    return true;
}

int kindOf(const Polygon& p) {
    return p.pointCount >= 3 ? KIND_FACE : p.pointCount == 2 ? KIND_LINE : KIND_POINT;
}

// Two faces that run through the same points in opposite directions: the
// front and the back of one face, as polyobj2 makes them. Both lie in one
// plane, so written two-sided each would show from both sides and readers
// would draw them in stripes of both; see forEachListed.
bool backToBack(const Rep& rep, std::int32_t p, std::int32_t q) {
    const std::size_t n = polygonAt(rep, p).pointCount;
    if (n < 3 || n != polygonAt(rep, q).pointCount) return false;
    const PolygonPoints a = polygonPoints(rep, p), b = polygonPoints(rep, q);
    // b[i] = a[k - i] around the ring, k the first place of b[0] in a: one
    // place is tried, so the cost stays that of reading both.
    std::size_t k = 0;
    while (k < n && a[k] != b[0]) ++k;
    if (k == n) return false;
    for (std::size_t i = 1; i < n; ++i)
        if (b[i] != a[(k + n - i) % n]) return false;
    return usablePolygon(rep, p); // and so q, of the same points
}

// visit(p, side) for each polygon of the Rep's main list, in list order.
// A face and the face after it that are back to back are both one-sided:
// each shows from its front only, so from either side the face of that side
// shows, as the pair means.
template <class Visit> void forEachListed(const Rep& rep, Visit visit) {
    for (std::int32_t p = rep.polygons; p != NO_POLYGON;) {
        const std::int32_t q = polygonAt(rep, p).next;
        if (q != NO_POLYGON && backToBack(rep, p, q)) {
            visit(p, Side::PAIR_FIRST);
            visit(q, Side::PAIR_SECOND);
            p = polygonAt(rep, q).next;
        } else {
            visit(p, Side::BOTH);
            p = q;
        }
    }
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

// The glTF intensity of a light of the VRML intensity i. view3dscene draws
// a face of the diffuse colour d that faces the light with the sRGB colour
// B + d i, B the unlit colour above; three.js draws it as the sRGB form of
// the linear sum lin(B) + lin(d) I / pi (B is the glTF emissive part). The
// two agree for the middle colour d = 1/2 when
// I = pi (lin(B + i / 2) - lin(B)) / lin(1 / 2).
double litIntensity(double i, double base) {
    if (!(i > 0)) return 0;
    constexpr double MIDDLE = 0.5;
    const double lit = std::min(1.0, base + MIDDLE * i);
    return std::numbers::pi * (srgbToLinear(lit) - srgbToLinear(base)) / srgbToLinear(MIDDLE);
}

struct Writer {
    const World& world;
    const WriterSettings& settings;
    double scale;
    std::vector<const Segment*> nodes; // written Segments, each one's children side by side
    // The two-sided slots, then the one-sided ones.
    std::vector<std::int32_t> slotMaterial = std::vector<std::int32_t>(2 * SLOTS, -1);
    std::vector<Material> materials;
    std::vector<Group> allGroups;  // the primitives of every Rep, Rep after Rep
    std::vector<RepInfo> repInfos; // every Rep of every node, in node order
    std::span<const Group> groups; // of the Rep at hand in forEachRep
    // The primitive of each polygon of the Rep at hand in list order, and its
    // polygons sorted by primitive; reused from Rep to Rep.
    std::vector<std::uint32_t> polygonGroups;
    std::vector<std::int32_t> polygonsByGroup;
    std::vector<std::uint64_t> groupStart;
    std::vector<std::uint32_t> groupAt;
    std::vector<std::uint64_t> groupStamp;
    std::uint64_t stamp = 0;
    Totals totals;
    const Camera* firstCamera = nullptr;
    bool anyLod = false;
    OutputPoint middle; // of the shapes' centres
    bool hasMiddle = false;

    Writer(const World& w, const WriterSettings& s)
        : world(w), settings(s), scale(static_cast<double>(s.outputScale)) {}

    std::int32_t materialOf(const SurfaceMap* map, std::int32_t colorIndex, bool oneSided) {
        const bool noMap = !map || map->entryCount <= 0;
        const Surface* s = noMap ? nullptr : mapEntry(map, colorIndex);
        int finish = FINISH_PLAIN;
        if (s && s->type == SURFACE_METAL) finish = FINISH_METAL;
        if (s && s->type == SURFACE_GLASS) finish = FINISH_GLASS;
        const std::size_t slot =
            (oneSided ? SLOTS : 0) +
            (noMap ? NO_MAP_SLOT
             : s   ? s->hue * std::size_t{FINISHES} + static_cast<std::size_t>(finish)
                   : NO_SURFACE_SLOT);
        std::int32_t& m = slotMaterial[slot];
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
        m = static_cast<std::int32_t>(materials.size());
        materials.push_back({c, finish, !noMap, !oneSided});
        groupAt.resize(materials.size() * KEYS_PER_MATERIAL);
        groupStamp.resize(materials.size() * KEYS_PER_MATERIAL, 0);
        return m;
    }

    // The group of a polygon that is written.
    Group groupOf(const Polygon& polygon, const SurfaceMap* map, Side side) {
        return {materialOf(map, polygon.colorIndex, side != Side::BOTH),
                static_cast<std::uint8_t>(kindOf(polygon)), side == Side::PAIR_SECOND, 0};
    }

    // Appends the Rep's (kind, material) pairs, in order of first use, to
    // allGroups, and its RepInfo to repInfos.
    void collectRep(const Rep& rep, const SurfaceMap* map) {
        RepInfo info;
        info.rep = &rep;
        info.map = map;
        info.vertexCount = rep.vertices.size();
        info.firstGroup = allGroups.size();
        ++stamp;
        forEachListed(rep, [&](std::int32_t p, Side side) {
            if (!usablePolygon(rep, p)) {
                info.allUsable = false;
                return;
            }
            const Polygon& polygon = polygonAt(rep, p);
            const Group g = groupOf(polygon, map, side);
            const std::size_t key = groupKey(g);
            if (groupStamp[key] != stamp) {
                groupStamp[key] = stamp;
                groupAt[key] = static_cast<std::uint32_t>(allGroups.size());
                allGroups.push_back(g);
            }
            allGroups[groupAt[key]].indexCount += indexCountOf(polygon);
        });
        info.groupCount = static_cast<std::uint32_t>(allGroups.size() - info.firstGroup);
        if (info.groupCount) {
            info.hasNormals = usableNormals(rep);
            for (int a = 0; a < 3; ++a) {
                info.low[a] = std::numeric_limits<float>::max();
                info.high[a] = -std::numeric_limits<float>::max();
            }
            for (const Vector& v : rep.vertices) {
                const OutputPoint o = mirroredPoint(v, scale);
                const float c[3] = {finiteFloat(o.x), finiteFloat(o.y), finiteFloat(o.z)};
                for (int a = 0; a < 3; ++a) {
                    info.low[a] = std::min(info.low[a], c[a]);
                    info.high[a] = std::max(info.high[a], c[a]);
                }
            }
        }
        repInfos.push_back(info);
    }

    // visit(info, place) for every Rep with a primitive, in node order,
    // with groups set to its primitives; the Reps without one have no mesh.
    template <class Visit> void forEachRep(Visit visit) {
        RepPlace at;
        for (const RepInfo& info : repInfos) {
            if (!info.groupCount) continue;
            groups = std::span<const Group>(allGroups).subspan(info.firstGroup, info.groupCount);
            at.hasNormals = info.hasNormals;
            visit(info, at);
            at.firstVertex += info.vertexCount;
            if (at.hasNormals) at.firstNormal += info.vertexCount;
            for (const Group& g : groups) at.firstIndex += g.indexCount;
            at.firstAccessor += 1 + (at.hasNormals ? 1 : 0) + groups.size();
            ++at.mesh;
        }
    }
};

std::uint64_t repCount(const Shape& shape) {
    std::uint64_t n = 0;
    for (const Rep* rep = shape.reps; rep; rep = rep->next) ++n;
    return n;
}

// Lists the written Segments, sizes everything and numbers the materials.
void plan(Writer& w) {
    for (const Segment* s = w.world.rootSegments; s; s = s->nextSibling)
        if (isWritten(*s)) w.nodes.push_back(s);
    w.totals.roots = w.nodes.size();
    // Breadth first: the children of each node take the next free numbers.
    for (std::size_t i = 0; i < w.nodes.size(); ++i)
        for (const Segment* c = w.nodes[i]->firstChild; c; c = c->nextSibling)
            if (isWritten(*c)) w.nodes.push_back(c);
    OutputPoint low, high;
    for (const Segment* s : w.nodes) {
        if (!s->shape) continue;
        const std::uint64_t levels = repCount(*s->shape);
        if (levels > 1) {
            w.totals.lodNodes += levels;
            w.anyLod = true;
        }
        const OutputPoint c = mirroredPoint(transformPoint(s->world, s->shape->center), w.scale);
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z)) continue;
        if (!w.hasMiddle) low = high = c;
        low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = {std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
        w.hasMiddle = true;
    }
    if (w.hasMiddle) w.middle = {(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    for (const Segment* s : w.nodes) {
        if (!s->shape) continue;
        const SurfaceMap* map = segmentSurfaceMap(*s);
        for (const Rep* rep = s->shape->reps; rep; rep = rep->next) w.collectRep(*rep, map);
    }
    w.forEachRep([&](const RepInfo& info, const RepPlace& place) {
        w.totals.vertices += info.vertexCount;
        if (place.hasNormals) w.totals.normals += info.vertexCount;
        for (const Group& g : w.groups) w.totals.indices += g.indexCount;
        w.totals.accessors += 1 + (place.hasNormals ? 1 : 0) + w.groups.size();
        ++w.totals.meshes;
    });
    w.totals.lights = 1;
    for (const Light* l = w.world.lights; l; l = l->next)
        if (l->lightFlags & LIGHT_ON) ++w.totals.lights;
    // The camera named "1" in any letter case comes first, as in the VRML output.
    for (const Camera* c = w.world.cameras; c && !w.firstCamera; c = c->next)
        if (equalsIgnoreCase(c->name, "1")) w.firstCamera = c;
    for (const Camera* c = w.world.cameras; c; c = c->next) ++w.totals.cameras;
}

// ---- JSON ----

void putFloats(JsonOut& j, std::initializer_list<double> values) {
    j.put('[');
    bool first = true;
    for (const double v : values) {
        if (!first) j.put(',');
        first = false;
        putJsonFloat(j, v);
    }
    j.put(']');
}

// Opens an element of a list: a comma before every one but the first.
void separate(JsonOut& j, bool& first) {
    if (!first) j.put(',');
    first = false;
}

// The keys of one JSON object, each after a comma but the first.
struct ObjectOut {
    JsonOut& j;
    bool first = true;

    explicit ObjectOut(JsonOut& out) : j(out) { j.put('{'); }
    ObjectOut(const ObjectOut&) = delete;
    ObjectOut& operator=(const ObjectOut&) = delete;
    ~ObjectOut() { j.put('}'); }
    JsonOut& key(std::string_view name) {
        j.put(first ? "\"" : ",\"");
        first = false;
        j.put(name);
        j.put("\":");
        return j;
    }
};

void putName(ObjectOut& o, const std::string& name) {
    if (hasName(name)) putJsonString(o.key("name"), name);
}

void putTranslation(ObjectOut& o, const OutputPoint& t) {
    if (finiteFloat(t.x) == 0 && finiteFloat(t.y) == 0 && finiteFloat(t.z) == 0) return;
    putFloats(o.key("translation"), {t.x, t.y, t.z});
}

void putRotation(ObjectOut& o, const Quaternion& q) {
    if (q.x == 0 && q.y == 0 && q.z == 0) return;
    putFloats(o.key("rotation"), {q.x, q.y, q.z, q.w});
}

void putIndexRange(JsonOut& j, std::uint64_t first, std::uint64_t count, bool& any) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (any) j.put(',');
        any = true;
        putJsonUint(j, first + i);
    }
}

void putNodes(Writer& w, JsonOut& j) {
    const std::uint64_t segmentNodes = w.nodes.size();
    const std::uint64_t lightBase = segmentNodes + w.totals.lodNodes;
    j.put(",\"nodes\":[");
    bool firstNode = true;
    std::uint64_t nextChild = w.totals.roots;
    std::uint64_t nextLod = segmentNodes;
    std::uint64_t mesh = 0;
    std::size_t r = 0; // the first RepInfo of the node at hand
    const auto hasMesh = [&](std::size_t i) { return w.repInfos[i].groupCount > 0; };
    for (const Segment* s : w.nodes) {
        separate(j, firstNode);
        ObjectOut node(j);
        putName(node, s->name);
        putTranslation(node, mirroredPoint(s->local.translation, w.scale));
        putRotation(node, segmentTurn(s->local));
        const Shape* shape = s->shape;
        const std::uint64_t levels = shape ? repCount(*shape) : 0;
        if (levels == 1) {
            if (hasMesh(r)) putJsonUint(node.key("mesh"), mesh++);
        } else {
            for (std::uint64_t k = 0; k < levels; ++k)
                if (hasMesh(r + k)) ++mesh;
        }
        r += levels;
        std::uint64_t children = 0;
        for (const Segment* c = s->firstChild; c; c = c->nextSibling)
            if (isWritten(*c)) ++children;
        if (children || levels > 1) {
            node.key("children").put('[');
            bool any = false;
            putIndexRange(j, nextChild, children, any);
            if (levels > 1) {
                putIndexRange(j, nextLod, 1, any);
                nextLod += levels;
            }
            j.put(']');
            nextChild += children;
        }
    }
    // The levels of detail: the finest in the scene, the others reached
    // through its MSFT_lod list, each with its screen coverage.
    mesh = 0;
    r = 0;
    nextLod = segmentNodes;
    if (w.anyLod) {
        for (const Segment* s : w.nodes) {
            const Shape* shape = s->shape;
            if (!shape) continue;
            const std::uint64_t levels = repCount(*shape);
            if (levels == 1) {
                if (hasMesh(r++)) ++mesh;
                continue;
            }
            for (std::uint64_t level = 0; level < levels; ++level) {
                separate(j, firstNode);
                ObjectOut node(j);
                if (level == 0) {
                    // The fraction of the view's height that the shape's sphere
                    // fills at the distance where the VRML LOD leaves each level.
                    node.key("extras").put("{\"MSFT_screencoverage\":[");
                    bool firstCoverage = true;
                    const double halfHeight = std::tan(CAMERA_YFOV / 2);
                    const double radius = static_cast<float>(shape->radius * w.scale);
                    // The VRML LOD shows its last child at every distance past
                    // its last range, so the last level is never culled: its
                    // coverage is 0.
                    for (const Rep* lod = shape->reps; lod; lod = lod->next) {
                        separate(j, firstCoverage);
                        if (!lod->next) {
                            j.put('0');
                            break;
                        }
                        const double range = lodRange(*shape, *lod, w.scale);
                        double coverage = range > 0 ? radius / (range * halfHeight) : 1.0;
                        if (!std::isfinite(coverage)) coverage = range > 0 ? 0.0 : 1.0;
                        putJsonFloat(j, std::clamp(coverage, 0.0, 1.0));
                    }
                    j.put("]}");
                    node.key("extensions").put("{\"MSFT_lod\":{\"ids\":[");
                    bool any = false;
                    putIndexRange(j, nextLod + 1, levels - 1, any);
                    j.put("]}}");
                }
                if (hasMesh(r++)) putJsonUint(node.key("mesh"), mesh++);
            }
            nextLod += levels;
        }
    }
    // The default headlight of the VRML output shines along -z, as a glTF
    // directional light does unturned.
    separate(j, firstNode);
    j.put("{\"name\":\"headlight\",\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}");
    std::uint64_t light = 1;
    for (const Light* l = w.world.lights; l; l = l->next) {
        if (!(l->lightFlags & LIGHT_ON)) continue;
        separate(j, firstNode);
        ObjectOut node(j);
        putName(node, l->name);
        const Matrix& world = worldOf(l->segment);
        if (l->type == LightType::POINT)
            putTranslation(node, mirroredPoint(world.translation, w.scale));
        else
            putRotation(node, turnFromMinusZ(lightDirection(world)));
        node.key("extensions").put("{\"KHR_lights_punctual\":{\"light\":");
        putJsonUint(j, light++);
        j.put("}}");
    }
    std::uint64_t camera = 0;
    auto putCamera = [&](const Camera& c) {
        separate(j, firstNode);
        ObjectOut node(j);
        putName(node, c.name);
        const Matrix& world = worldOf(c.segment);
        putTranslation(node, mirroredPoint(world.translation, w.scale));
        putRotation(node, cameraTurn(world));
        putJsonUint(node.key("camera"), camera++);
    };
    if (w.firstCamera) putCamera(*w.firstCamera);
    for (const Camera* c = w.world.cameras; c; c = c->next)
        if (c != w.firstCamera) putCamera(*c);
    j.put(']');

    j.put(",\"scene\":0,\"scenes\":[{\"nodes\":[");
    bool any = false;
    putIndexRange(j, 0, w.totals.roots, any);
    putIndexRange(j, lightBase, w.totals.lights + w.totals.cameras, any);
    j.put("]}]");
}

void putLights(Writer& w, JsonOut& j) {
    j.put(",\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[");
    j.put("{\"type\":\"directional\",\"intensity\":");
    const double base = unlitColor(EMISSIVE, w.settings.outputAmbient);
    putJsonFloat(j, litIntensity(1.0, base));
    j.put('}');
    for (const Light* l = w.world.lights; l; l = l->next) {
        if (!(l->lightFlags & LIGHT_ON)) continue;
        j.put(',');
        double intensity = litIntensity(l->intensity, base);
        if (l->type == LightType::POINT) {
            // No attenuation in VRML 1.0, the inverse square in glTF: the
            // two agree at the distance from the light to the scene's middle.
            const OutputPoint p = mirroredPoint(worldOf(l->segment).translation, w.scale);
            double distance = MIN_LIGHT_DISTANCE;
            if (w.hasMiddle)
                distance = std::max(
                    distance, std::hypot(p.x - w.middle.x, p.y - w.middle.y, p.z - w.middle.z));
            if (!std::isfinite(distance)) distance = MIN_LIGHT_DISTANCE;
            intensity *= distance * distance;
            j.put("{\"type\":\"point\"");
        } else {
            j.put("{\"type\":\"directional\"");
        }
        if (hasName(l->name)) {
            j.put(",\"name\":");
            putJsonString(j, l->name);
        }
        j.put(",\"intensity\":");
        putJsonFloat(j, intensity);
        j.put('}');
    }
    j.put("]}}");
}

void putCameras(Writer& w, JsonOut& j) {
    if (!w.totals.cameras) return;
    j.put(",\"cameras\":[");
    bool first = true;
    auto put = [&](const Camera& c) {
        separate(j, first);
        float znear = finiteFloat(static_cast<double>(c.hither) * w.scale);
        if (!(znear > 0)) znear = finiteFloat(DEFAULT_HITHER * std::fabs(w.scale));
        if (!(znear > 0)) znear = 0.01f;
        const float zfar = finiteFloat(static_cast<double>(c.yon) * w.scale);
        j.put("{\"type\":\"perspective\",\"perspective\":{\"yfov\":");
        putJsonFloat(j, CAMERA_YFOV);
        j.put(",\"znear\":");
        putJsonFloat(j, znear);
        // A far distance that is not past the near one is left out: an
        // infinite projection.
        if (zfar > znear && zfar < std::numeric_limits<float>::max()) {
            j.put(",\"zfar\":");
            putJsonFloat(j, zfar);
        }
        j.put("}}");
    };
    if (w.firstCamera) put(*w.firstCamera);
    for (const Camera* c = w.world.cameras; c; c = c->next)
        if (c != w.firstCamera) put(*c);
    j.put(']');
}

void putMeshes(Writer& w, JsonOut& j) {
    if (!w.totals.meshes) return;
    j.put(",\"meshes\":[");
    bool first = true;
    w.forEachRep([&](const RepInfo&, const RepPlace& place) {
        separate(j, first);
        j.put("{\"primitives\":[");
        std::uint64_t accessor = place.firstAccessor + 1 + (place.hasNormals ? 1 : 0);
        bool firstPrimitive = true;
        for (const Group& g : w.groups) {
            separate(j, firstPrimitive);
            j.put("{\"attributes\":{\"POSITION\":");
            putJsonUint(j, place.firstAccessor);
            if (place.hasNormals) {
                j.put(",\"NORMAL\":");
                putJsonUint(j, place.firstAccessor + 1);
            }
            j.put("},\"indices\":");
            putJsonUint(j, accessor++);
            j.put(",\"material\":");
            putJsonUint(j, static_cast<std::uint64_t>(g.material));
            j.put(",\"mode\":");
            putJsonUint(j, KIND_MODE[g.kind]);
            j.put('}');
        }
        j.put("]}");
    });
    j.put(']');
}

void putMaterials(Writer& w, JsonOut& j) {
    if (w.materials.empty()) return;
    j.put(",\"materials\":[");
    bool first = true;
    // The colour of a face that no light reaches, as view3dscene draws it.
    const double emissive = srgbToLinear(unlitColor(EMISSIVE, w.settings.outputAmbient));
    const double defaultEmissive = srgbToLinear(unlitColor(0, VRML_DEFAULT_AMBIENT));
    for (const Material& m : w.materials) {
        separate(j, first);
        j.put("{\"pbrMetallicRoughness\":{\"baseColorFactor\":");
        putFloats(j, {srgbToLinear(m.color.red), srgbToLinear(m.color.green),
                      srgbToLinear(m.color.blue), m.finish == FINISH_GLASS ? GLASS_ALPHA : 1.0});
        j.put(",\"metallicFactor\":0,\"roughnessFactor\":");
        putJsonFloat(j, m.finish == FINISH_PLAIN ? 1.0 : SHINY_ROUGHNESS);
        j.put('}');
        const double e = m.emissive ? emissive : defaultEmissive;
        if (e > 0) {
            j.put(",\"emissiveFactor\":");
            putFloats(j, {e, e, e});
        }
        if (m.finish == FINISH_GLASS) j.put(",\"alphaMode\":\"BLEND\"");
        j.put(m.doubleSided ? ",\"doubleSided\":true}" : "}");
    }
    j.put(']');
}

void putAccessors(Writer& w, JsonOut& j) {
    if (!w.totals.accessors) return;
    const bool normalView = w.totals.normals > 0;
    const std::uint64_t indexView = normalView ? 2 : 1;
    j.put(",\"accessors\":[");
    bool first = true;
    w.forEachRep([&](const RepInfo& info, const RepPlace& place) {
        const float* low = info.low;
        const float* high = info.high;
        separate(j, first);
        j.put("{\"bufferView\":0,\"byteOffset\":");
        putJsonUint(j, place.firstVertex * 12);
        j.put(",\"componentType\":5126,\"count\":");
        putJsonUint(j, info.vertexCount);
        j.put(",\"type\":\"VEC3\",\"min\":");
        putFloats(j, {low[0], low[1], low[2]});
        j.put(",\"max\":");
        putFloats(j, {high[0], high[1], high[2]});
        j.put('}');
        if (place.hasNormals) {
            j.put(",{\"bufferView\":1,\"byteOffset\":");
            putJsonUint(j, place.firstNormal * 12);
            j.put(",\"componentType\":5126,\"count\":");
            putJsonUint(j, info.vertexCount);
            j.put(",\"type\":\"VEC3\"}");
        }
        std::uint64_t index = place.firstIndex;
        for (const Group& g : w.groups) {
            j.put(",{\"bufferView\":");
            putJsonUint(j, indexView);
            j.put(",\"byteOffset\":");
            putJsonUint(j, index * 4);
            j.put(",\"componentType\":5125,\"count\":");
            putJsonUint(j, g.indexCount);
            j.put(",\"type\":\"SCALAR\"}");
            index += g.indexCount;
        }
    });
    j.put(']');
}

std::uint64_t binaryLength(const Totals& t) {
    return 12 * t.vertices + 12 * t.normals + 4 * t.indices;
}

void putBuffers(Writer& w, JsonOut& j) {
    const Totals& t = w.totals;
    if (!t.vertices) return;
    const std::uint64_t positions = 12 * t.vertices, normals = 12 * t.normals;
    j.put(",\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":");
    putJsonUint(j, positions);
    j.put(",\"byteStride\":12,\"target\":34962}");
    if (normals) {
        j.put(",{\"buffer\":0,\"byteOffset\":");
        putJsonUint(j, positions);
        j.put(",\"byteLength\":");
        putJsonUint(j, normals);
        j.put(",\"byteStride\":12,\"target\":34962}");
    }
    j.put(",{\"buffer\":0,\"byteOffset\":");
    putJsonUint(j, positions + normals);
    j.put(",\"byteLength\":");
    putJsonUint(j, 4 * t.indices);
    j.put(",\"target\":34963}],\"buffers\":[{\"byteLength\":");
    putJsonUint(j, binaryLength(t));
    j.put("}]");
}

void putJson(Writer& w, JsonOut& j) {
    j.put("{\"asset\":{\"version\":\"2.0\",\"generator\":\"quendarl\"}");
    j.put(",\"extensionsUsed\":[\"KHR_lights_punctual\"");
    if (w.anyLod) j.put(",\"MSFT_lod\"");
    j.put(']');
    putLights(w, j);
    putNodes(w, j);
    putCameras(w, j);
    putMeshes(w, j);
    putMaterials(w, j);
    putAccessors(w, j);
    putBuffers(w, j);
    j.put('}');
}

// ---- the binary chunk ----

// Little-endian words, gathered in a block before they reach the Output.
struct BinaryOut {
    Output& out;
    char block[1 << 16];
    std::size_t used = 0;

    explicit BinaryOut(Output& o) : out(o) {}
    BinaryOut(const BinaryOut&) = delete;
    BinaryOut& operator=(const BinaryOut&) = delete;
    ~BinaryOut() { flush(); }

    void word(std::uint32_t v) {
        if (used + 4 > sizeof block) flush();
        if constexpr (std::endian::native == std::endian::big)
            v = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
        std::memcpy(block + used, &v, 4);
        used += 4;
    }
    void number(float f) { word(std::bit_cast<std::uint32_t>(f)); }
    void flush() {
        out.put(std::string_view(block, used));
        used = 0;
    }
};

// The indices of polygon p: as they are for a point or a line; for a face
// reversed (the z mirror leaves the stored order clockwise, glTF's front
// faces run counter-clockwise) and fanned from the first reversed point.
void putIndices(BinaryOut& bin, const Rep& rep, std::int32_t p) {
    const PolygonPoints points = polygonPoints(rep, p);
    const std::size_t n = points.size();
    if (n < 3) {
        for (const std::int32_t i : points) bin.word(static_cast<std::uint32_t>(i));
        return;
    }
    const auto reversed = [&](std::size_t k) {
        return static_cast<std::uint32_t>(points[n - 1 - k]);
    };
    for (std::size_t k = 1; k + 1 < n; ++k) {
        bin.word(reversed(0));
        bin.word(reversed(k));
        bin.word(reversed(k + 1));
    }
}

void putBinary(Writer& w, Output& out) {
    BinaryOut bin(out);
    w.forEachRep([&](const RepInfo& info, const RepPlace&) {
        for (const Vector& v : info.rep->vertices) {
            const OutputPoint p = mirroredPoint(v, w.scale);
            bin.number(finiteFloat(p.x));
            bin.number(finiteFloat(p.y));
            bin.number(finiteFloat(p.z));
        }
    });
    w.forEachRep([&](const RepInfo& info, const RepPlace& place) {
        if (!place.hasNormals) return;
        for (const Vector& n : info.rep->vertexNormals) {
            const double length = normalLength(n);
            bin.number(finiteFloat(n.x / length));
            bin.number(finiteFloat(n.y / length));
            bin.number(finiteFloat(-n.z / length));
        }
    });
    w.forEachRep([&](const RepInfo& info, const RepPlace&) {
        const Rep& rep = *info.rep;
        if (info.allUsable && w.groups.size() == 1) {
            // One primitive: every polygon of the main list, in list order.
            for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next)
                putIndices(bin, rep, p);
            return;
        }
        // The primitive of each polygon in list order (none for one that is
        // not written), found once; then the polygons sorted by primitive,
        // each primitive's in list order, by counting.
        ++w.stamp;
        for (std::uint32_t k = 0; k < w.groups.size(); ++k) {
            const std::size_t key = groupKey(w.groups[k]);
            w.groupStamp[key] = w.stamp;
            w.groupAt[key] = k;
        }
        std::vector<std::uint32_t>& groupAtPolygon = w.polygonGroups;
        std::vector<std::uint64_t>& start = w.groupStart;
        groupAtPolygon.clear();
        start.assign(w.groups.size() + 1, 0);
        forEachListed(rep, [&](std::int32_t p, Side side) {
            std::uint32_t at = NO_GROUP;
            if (usablePolygon(rep, p)) {
                const std::size_t key = groupKey(w.groupOf(polygonAt(rep, p), info.map, side));
                if (w.groupStamp[key] == w.stamp) {
                    at = w.groupAt[key];
                    ++start[at + 1];
                }
            }
            groupAtPolygon.push_back(at);
        });
        for (std::size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
        std::vector<std::int32_t>& sorted = w.polygonsByGroup;
        sorted.resize(start.back());
        std::size_t i = 0;
        for (std::int32_t p = rep.polygons; p != NO_POLYGON; p = polygonAt(rep, p).next) {
            const std::uint32_t at = groupAtPolygon[i++];
            if (at != NO_GROUP) sorted[start[at]++] = p;
        }
        for (const std::int32_t p : sorted) putIndices(bin, rep, p);
    });
}

void putWord(Output& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.put(std::string_view(bytes, 4));
}

} // namespace

bool writeGlbScene(Output& out, const World& world, const WriterSettings& settings) {
    Writer w(world, settings);
    plan(w);
    JsonOut sizing;
    putJson(w, sizing);
    const std::uint64_t jsonLength = (sizing.size + 3) / 4 * 4;
    const std::uint64_t binLength = binaryLength(w.totals);
    const std::uint64_t total = 12 + 8 + jsonLength + (binLength ? 8 + binLength : 0);
    if (total > std::numeric_limits<std::uint32_t>::max()) return false;

    putWord(out, GLB_MAGIC);
    putWord(out, GLB_VERSION);
    putWord(out, static_cast<std::uint32_t>(total));
    putWord(out, static_cast<std::uint32_t>(jsonLength));
    putWord(out, CHUNK_JSON);
    JsonOut json{&out, 0};
    putJson(w, json);
    for (std::uint64_t i = json.size; i < jsonLength; ++i) out.put(' ');
    if (binLength) {
        // Every element is four bytes, so the chunk needs no padding.
        putWord(out, static_cast<std::uint32_t>(binLength));
        putWord(out, CHUNK_BIN);
        putBinary(w, out);
    }
    return true;
}
