#include "vrml/sceneWriter.h"

#include <string>

#include "scene/math.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "vrml/names.h"
#include "vrml/output.h"
#include "vrml/shapeWriter.h"

namespace {

// The float nearest pi/180 (not the system's PI / 180): what VRML's radians
// are made from.
constexpr float DEGREES_TO_RADIANS = 0.0174532924f;
// Scales a Rep's size into the distance at which the LOD switches.
constexpr double LOD_FACTOR = 160.0;

bool writtenAsSeparator(const Segment& s) { return s.firstChild || s.shape; }

void openSeparator(Output& out, const Segment& s) {
    writeDef(out, s.name);
    out.put("Separator {\n");
    writeSegmentBody(out, s);
}

void writeRotation(Output& out, std::string_view axis, double radians) {
    out.put("\tRotation { rotation ");
    out.put(axis);
    out.put(' ');
    out.putFixed(radians);
    out.put(" }\n");
}

void writeLod(Output& out, const Shape& shape, const SurfaceMap* map) {
    const double scale = writerState.outputScale;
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
        writeRep(out, *rep, map);
        out.put("}\n");
    }
    out.put("\t\t}\n");
}

} // namespace

void writeSegments(Output& out, const Segment* first) {
    // Depth first without recursion: a chain of a million nested Segments
    // must not exhaust the stack. A subtree reachable from a list is a tree,
    // so the parent links lead back up to the list's own parent.
    const Segment* const top = first ? first->parent : nullptr;
    const Segment* s = first;
    while (s) {
        if (writtenAsSeparator(*s)) {
            openSeparator(out, *s);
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

void writeSegmentBody(Output& out, const Segment& segment) {
    const Vector& t = segment.local.translation;
    // A negative zero compares equal to zero and writes no Translation.
    if (t.x != 0 || t.y != 0 || t.z != 0) {
        out.put("\tTranslation { translation ");
        writeMirroredPoint(out, t);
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
    writeMaterial(out, segment);
    const SurfaceMap* map = segmentSurfaceMap(segment);
    if (!shape->reps->next)
        writeRep(out, *shape->reps, map);
    else
        writeLod(out, *shape, map);
}
