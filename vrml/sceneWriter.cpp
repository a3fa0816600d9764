#include "vrml/sceneWriter.h"

#include <string>

#include "output/colors.h"
#include "output/names.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/settings.h"
#include "scene/light.h"
#include "scene/math.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/text.h"
#include "scene/world.h"
#include "vrml/lightWriter.h"
#include "vrml/shapeWriter.h"
#include "vrml/values.h"

namespace {

// The float nearest pi/180 (not PI / 180 of the angle math): what VRML's
// radians are made from.
constexpr float DEGREES_TO_RADIANS = 0.0174532924f;
// Scales a Rep's size into the distance at which the LOD switches.
constexpr double LOD_FACTOR = 160.0;

void openSeparator(Output& out, const Segment& s, const WriterSettings& settings) {
    writeDef(out, s.name);
    out.put("Separator {\n");
    writeSegmentBody(out, s, settings);
}

void writeRotation(Output& out, std::string_view axis, double radians) {
    out.put("\tRotation { rotation ");
    out.put(axis);
    out.put(' ');
    out.putFixed(radians);
    out.put(" }\n");
}

void writeLod(Output& out, const Shape& shape, const SurfaceMap* map,
              const WriterSettings& settings) {
    const double scale = settings.outputScale;
    const float lodBase = static_cast<float>(shape.radius * scale);
    // One range per Rep, the last included: N ranges for N children. A Rep
    // of size 0 gets an infinite range.
    out.put("\tLOD {\n\t\trange [ ");
    for (const Rep* rep = shape.reps; rep; rep = rep->next) {
        out.putFixed(static_cast<double>(lodBase) * LOD_FACTOR / static_cast<double>(rep->size));
        out.put(", ");
    }
    out.put("]\n");
    for (const Rep* rep = shape.reps; rep; rep = rep->next) {
        out.put("Separator {\n");
        writeRep(out, *rep, map, settings);
        out.put("}\n");
    }
    out.put("\t\t}\n");
}

} // namespace

void writeVrmlScene(Output& out, const World& world, const WriterSettings& settings,
                    std::string_view sourceName) {
    out.put("#VRML V1.0 ascii\n#\n# Converted from '");
    // A line feed or carriage return in the name would end the comment and
    // make the rest of the name scene text: every control character and DEL
    // is written as '?'.
    for (const char c : sourceName) {
        const auto u = static_cast<unsigned char>(c);
        out.put(u < 0x20 || u == 0x7F ? '?' : c);
    }
    out.put("' by QUENDARL\n#\n\n");
    out.put("Separator {\n\n");
    if (settings.writeBackground) {
        // BackgroundColor is no VRML 1.0 node: a reader loads it only when
        // it declares its fields.
        out.put("\tBackgroundColor {\n\t\tfields [ SFColor rgb ]\n\t\trgb ");
        writeHueColor(out, *settings.palette, world.backdropColors[world.backdropColorCount - 1]);
        out.put("\n\t\t}\n\n");
    }
    out.put("\tMaterialBinding { value PER_FACE_INDEXED }\n");
    out.put("\tShapeHints { vertexOrdering CLOCKWISE }\n\n");
    out.put("DirectionalLight { }\n\n");
    // A write that failed ends the scene early: nothing more can reach the
    // sink, and a scene can be far larger than its input.
    for (const Light* light = world.lights; light && !out.failed(); light = light->next)
        writeLight(out, *light, settings);
    // The camera named "1" first, then every other one in list order; a
    // second camera named "1" is another record and is written in turn.
    const Camera* first = cameraOne(world);
    if (first) writeCamera(out, *first, settings);
    for (const Camera* camera = world.cameras; camera && !out.failed(); camera = camera->next)
        if (camera != first) writeCamera(out, *camera, settings);
    writeSegments(out, world.rootSegments, settings);
    out.put("}\n\n");
    out.put("# End of file\n");
}

void writeSegments(Output& out, const Segment* first, const WriterSettings& settings) {
    // Depth first without recursion: a chain of a million nested Segments
    // must not exhaust the stack. A subtree reachable from a list is a tree,
    // so the parent links lead back up to the list's own parent.
    const Segment* const top = first ? first->parent : nullptr;
    const Segment* s = first;
    while (s) {
        if (out.failed()) return; // nothing more can be written
        if (isWrittenSegment(*s)) {
            openSeparator(out, *s, settings);
            if (s->firstChild) {
                s = s->firstChild;
                continue;
            }
            out.put("}\n\n");
        }
        // s is done: close each ancestor whose last child it ends.
        while (!s->nextSibling) {
            s = s->parent;
            if (!s || s == top) return;
            out.put("}\n\n");
        }
        s = s->nextSibling;
    }
}

void writeSegmentBody(Output& out, const Segment& segment, const WriterSettings& settings) {
    const Vector& t = segment.local.translation;
    // A negative zero compares equal to zero and writes no Translation.
    if (t.x != 0 || t.y != 0 || t.z != 0) {
        out.put("\tTranslation { translation ");
        writeMirroredPoint(out, t, settings.outputScale);
        out.put(" }\n");
    }
    // Outermost first, so that VRML turns the geometry about Y, then X, then
    // Z, as the rotation composes them. The z mirror keeps the sense of a
    // turn about Z and reverses those about X and Y.
    const Angles a = matrixToAngles(segment.local);
    const double factor = DEGREES_TO_RADIANS;
    if (a.z != 0) writeRotation(out, "0 0 1", a.z * factor);
    if (a.x != 0) writeRotation(out, "1 0 0", -a.x * factor);
    if (a.y != 0) writeRotation(out, "0 1 0", -a.y * factor);

    const Shape* shape = segment.shape;
    if (!shape || !shape->reps) return;
    writeMaterial(out, segment, settings);
    const SurfaceMap* map = segmentSurfaceMap(segment);
    if (!shape->reps->next)
        writeRep(out, *shape->reps, map, settings);
    else
        writeLod(out, *shape, map, settings);
}
