#include "vrml/sceneWriter.h"

#include <string_view>

#include "output/colors.h"
#include "output/names.h"
#include "output/output.h"
#include "output/placement.h"
#include "output/sceneOrder.h"
#include "output/settings.h"
#include "scene/light.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/world.h"
#include "vrml/lightWriter.h"
#include "vrml/shapeWriter.h"
#include "vrml/values.h"

namespace {

void openSeparator(Output& out, const Segment& s, const WriterSettings& settings) {
    writeDef(out, s.name);
    out.put("Separator {\n");
    writeSegmentBody(out, s, settings);
}

void writeRotation(Output& out, const AxisTurn& turn) {
    out.put("\tRotation { rotation ");
    out.put(turn.axis == Axis::X ? "1 0 0" : turn.axis == Axis::Y ? "0 1 0" : "0 0 1");
    out.put(' ');
    out.putFixed(turn.radians);
    out.put(" }\n");
}

void writeLod(Output& out, const Shape& shape, const SurfaceMap* map,
              const WriterSettings& settings) {
    // One range per Rep, the last included: N ranges for N children. A Rep
    // of size 0 gets an infinite range.
    out.put("\tLOD {\n\t\trange [ ");
    for (const Rep* rep = shape.reps; rep; rep = rep->next) {
        out.putFixed(lodRange(shape, *rep, settings.outputScale));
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
    forEachCameraInOrder(world, [&](const Camera& camera) {
        if (!out.failed()) writeCamera(out, camera, settings);
    });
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
    const Vector& t = segment.local->translation;
    // A negative zero compares equal to zero and writes no Translation.
    if (t.x != 0 || t.y != 0 || t.z != 0) {
        out.put("\tTranslation { translation ");
        writeMirroredPoint(out, t, settings.outputScale);
        out.put(" }\n");
    }
    // A Rotation node per turn, outermost first.
    const SegmentTurns turns = segmentTurns(segment.local);
    for (int k = 0; k < turns.count; ++k) writeRotation(out, turns.turns[k]);

    const Shape* shape = segment.shape;
    if (!shape || !shape->reps) return;
    writeMaterial(out, segment, settings);
    const SurfaceMap* map = segmentSurfaceMap(segment);
    if (!shape->reps->next)
        writeRep(out, *shape->reps, map, settings);
    else
        writeLod(out, *shape, map, settings);
}
