// Loads a VRML 1.0 or VRML97 file with Coin and reports what it read.
//   vrmlcheck FILE
// Every message Coin posts while reading (read errors, warnings, debug
// notes) goes to standard error and makes the run fail: Coin reports some
// faults, such as stray text after the scene, and still returns a scene.
// Coin does not check that the vertex indices of a set exist; this tool does,
// since a set that points past its Coordinate3 draws something other than
// what was written.
// On success, standard output holds one key=value line per count, in a fixed
// order, so that a test can compare a subset of them.
// Exit status: 0 clean, 1 the file was rejected or is faulty, 2 usage.

#include <cmath>
#include <cstdio>

#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLColor.h>
#include <Inventor/VRMLnodes/SoVRMLCoordinate.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedFaceSet.h>
#include <Inventor/VRMLnodes/SoVRMLIndexedLineSet.h>
#include <Inventor/VRMLnodes/SoVRMLLOD.h>
#include <Inventor/VRMLnodes/SoVRMLLight.h>
#include <Inventor/VRMLnodes/SoVRMLPointSet.h>
#include <Inventor/VRMLnodes/SoVRMLShape.h>
#include <Inventor/VRMLnodes/SoVRMLSwitch.h>
#include <Inventor/VRMLnodes/SoVRMLTransform.h>
#include <Inventor/VRMLnodes/SoVRMLViewpoint.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/errors/SoMemoryError.h>
#include <Inventor/errors/SoReadError.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoIndexedFaceSet.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoLOD.h>
#include <Inventor/nodes/SoLight.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSwitch.h>
#include <set>

namespace {

int messageCount = 0;

void countMessage(const SoError* error, void*) {
    ++messageCount;
    std::fprintf(stderr, "%s\n", error->getDebugString().getString());
}

struct Counts {
    int separators = 0; // the root that readAll returns included
    int separatorDepth = 0;
    int points = 0;       // of every Coordinate3
    int faces = 0;        // polygons of every IndexedFaceSet
    int lineSegments = 0; // segments of every IndexedLineSet polyline
    int pointSets = 0;
    int lods = 0;
    int lodRanges = 0; // range values of every LOD
    int lights = 0;
    int cameras = 0;
    int defNames = 0;
    int badIndices = 0;
};

// What the sets of a node see: the points of the Coordinate3 in effect.
struct State {
    int coordinates = 0;
    int separatorDepth = 0;
};
// The VRML97 Coordinate nodes already counted: one DEF serves several sets.
std::set<const SoNode*> countedCoordinates;

void reportBadIndex(const SoNode* set, int index, const State& state) {
    std::fprintf(stderr, "vertex index %d of %s%s%s beyond the %d points in effect\n", index,
                 set->getTypeId().getName().getString(), set->getName().getLength() ? " " : "",
                 set->getName().getString(), state.coordinates);
}

// coordIndex lists: a -1 ends a polygon or polyline; a trailing run without
// its -1 still counts. Returns the run lengths through `visit`.
template <class Visit>
void walkIndices(const SoNode* set, const SoMFInt32& indices, const State& state, Counts& c,
                 Visit visit) {
    int run = 0;
    for (int i = 0; i < indices.getNum(); ++i) {
        const int index = indices[i];
        if (index < 0) {
            if (run > 0) visit(run);
            run = 0;
            continue;
        }
        if (index >= state.coordinates) {
            ++c.badIndices;
            reportBadIndex(set, index, state);
        }
        ++run;
    }
    if (run > 0) visit(run);
}

// The points of a VRML97 set's Coordinate, counted once per node.
int vrml97Points(SoNode* coord, Counts& c) {
    if (!coord || !coord->getTypeId().isDerivedFrom(SoVRMLCoordinate::getClassTypeId())) return 0;
    const int n = static_cast<SoVRMLCoordinate*>(coord)->point.getNum();
    if (countedCoordinates.insert(coord).second) c.points += n;
    return n;
}

// A VRML97 indexed set's colorIndex must stay inside its Color node.
void checkColors(const SoNode* set, const SoMFInt32& indices, SoNode* color, Counts& c) {
    if (!color || !color->getTypeId().isDerivedFrom(SoVRMLColor::getClassTypeId())) return;
    State colors;
    colors.coordinates = static_cast<SoVRMLColor*>(color)->color.getNum();
    walkIndices(set, indices, colors, c, [](int) {});
}

// The geometry of a VRML97 Shape, with the same counts and checks as the
// VRML 1.0 sets.
void walkVrml97Geometry(SoNode* geometry, Counts& c) {
    if (!geometry) return;
    if (geometry->getName().getLength() > 0) ++c.defNames;
    const SoType type = geometry->getTypeId();
    State state;
    if (type.isDerivedFrom(SoVRMLIndexedFaceSet::getClassTypeId())) {
        auto* set = static_cast<SoVRMLIndexedFaceSet*>(geometry);
        state.coordinates = vrml97Points(set->coord.getValue(), c);
        walkIndices(set, set->coordIndex, state, c, [&](int) { ++c.faces; });
        checkColors(set, set->colorIndex, set->color.getValue(), c);
    } else if (type.isDerivedFrom(SoVRMLIndexedLineSet::getClassTypeId())) {
        auto* set = static_cast<SoVRMLIndexedLineSet*>(geometry);
        state.coordinates = vrml97Points(set->coord.getValue(), c);
        walkIndices(set, set->coordIndex, state, c, [&](int run) { c.lineSegments += run - 1; });
        checkColors(set, set->colorIndex, set->color.getValue(), c);
    } else if (type.isDerivedFrom(SoVRMLPointSet::getClassTypeId())) {
        auto* set = static_cast<SoVRMLPointSet*>(geometry);
        ++c.pointSets;
        const int n = vrml97Points(set->coord.getValue(), c);
        SoNode* color = set->color.getValue();
        if (color && static_cast<SoVRMLColor*>(color)->color.getNum() < n) {
            ++c.badIndices;
            std::fprintf(stderr, "a PointSet of %d points has fewer colours\n", n);
        }
    }
}

// Every node as often as traversal reaches it, all children of a LOD or
// Switch included: each alternative is part of what was written. A Separator
// keeps its children's state from its siblings; so does each alternative.
void walk(SoNode* node, State& state, Counts& c) {
    if (node->getName().getLength() > 0) ++c.defNames;
    const SoType type = node->getTypeId();
    if (type.isDerivedFrom(SoCoordinate3::getClassTypeId())) {
        const int n = static_cast<SoCoordinate3*>(node)->point.getNum();
        c.points += n;
        state.coordinates = n;
    } else if (type.isDerivedFrom(SoIndexedFaceSet::getClassTypeId())) {
        walkIndices(node, static_cast<SoIndexedFaceSet*>(node)->coordIndex, state, c,
                    [&](int) { ++c.faces; });
    } else if (type.isDerivedFrom(SoIndexedLineSet::getClassTypeId())) {
        walkIndices(node, static_cast<SoIndexedLineSet*>(node)->coordIndex, state, c,
                    [&](int run) { c.lineSegments += run - 1; });
    } else if (type.isDerivedFrom(SoPointSet::getClassTypeId())) {
        ++c.pointSets;
        const auto* set = static_cast<SoPointSet*>(node);
        const int start = set->startIndex.getValue();
        const int count = set->numPoints.getValue(); // -1: to the last point
        const int last = count < 0 ? state.coordinates - 1 : start + count - 1;
        if (start < 0 || start >= state.coordinates || last >= state.coordinates) {
            ++c.badIndices;
            reportBadIndex(node, start < 0 || start >= state.coordinates ? start : last, state);
        }
    } else if (type.isDerivedFrom(SoLight::getClassTypeId()) ||
               type.isDerivedFrom(SoVRMLLight::getClassTypeId())) {
        ++c.lights;
    } else if (type.isDerivedFrom(SoCamera::getClassTypeId()) ||
               type.isDerivedFrom(SoVRMLViewpoint::getClassTypeId())) {
        ++c.cameras;
    } else if (type.isDerivedFrom(SoVRMLShape::getClassTypeId())) {
        walkVrml97Geometry(static_cast<SoVRMLShape*>(node)->geometry.getValue(), c);
    }
    if (!type.isDerivedFrom(SoGroup::getClassTypeId())) return;

    auto* group = static_cast<SoGroup*>(node);
    // A VRML97 Transform keeps its children's state as a Separator does.
    const bool separator = type.isDerivedFrom(SoSeparator::getClassTypeId()) ||
                           type.isDerivedFrom(SoVRMLTransform::getClassTypeId());
    const bool alternatives = type.isDerivedFrom(SoLOD::getClassTypeId()) ||
                              type.isDerivedFrom(SoSwitch::getClassTypeId()) ||
                              type.isDerivedFrom(SoVRMLLOD::getClassTypeId()) ||
                              type.isDerivedFrom(SoVRMLSwitch::getClassTypeId());
    if (type.isDerivedFrom(SoLOD::getClassTypeId())) {
        ++c.lods;
        c.lodRanges += static_cast<SoLOD*>(node)->range.getNum();
    }
    if (type.isDerivedFrom(SoVRMLLOD::getClassTypeId())) {
        ++c.lods;
        c.lodRanges += static_cast<SoVRMLLOD*>(node)->range.getNum();
    }
    State inner = state;
    if (separator) {
        ++c.separators;
        ++inner.separatorDepth;
        if (inner.separatorDepth > c.separatorDepth) c.separatorDepth = inner.separatorDepth;
    }
    for (int i = 0; i < group->getNumChildren(); ++i) {
        if (alternatives) inner = state;
        walk(group->getChild(i), inner, c);
    }
    if (!separator && !alternatives) state = inner;
}

// Six decimals, and no "-0.000000": a mirrored zero must compare equal to 0.
double printable(float v) { return std::fabs(v) < 5e-7 ? 0.0 : double(v); }

void printBox(const char* key, const SbBox3f& box, bool upper) {
    if (box.isEmpty()) {
        std::printf("%s=empty\n", key);
        return;
    }
    const SbVec3f& v = upper ? box.getMax() : box.getMin();
    std::printf("%s=%.6f %.6f %.6f\n", key, printable(v[0]), printable(v[1]), printable(v[2]));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vrmlcheck FILE\n");
        return 2;
    }
    SoDB::init();
    // Installed after init, which sets the default handlers. Coin's C-level
    // messages reach SoDebugError and SoError through its forwarders.
    SoError::setHandlerCallback(countMessage, nullptr);
    SoDebugError::setHandlerCallback(countMessage, nullptr);
    SoReadError::setHandlerCallback(countMessage, nullptr);
    SoMemoryError::setHandlerCallback(countMessage, nullptr);

    SoInput input;
    if (!input.openFile(argv[1])) {
        std::fprintf(stderr, "vrmlcheck: cannot open %s\n", argv[1]);
        return 2;
    }
    // One error anywhere and readAll returns nothing: the converter's whole
    // scene sits in one Separator.
    SoSeparator* root = SoDB::readAll(&input);
    if (!root) {
        std::fprintf(stderr, "vrmlcheck: %s: nothing read\n", argv[1]);
        return 1;
    }
    root->ref();
    Counts c;
    State state;
    walk(root, state, c);
    SoGetBoundingBoxAction bounds(SbViewportRegion(640, 480));
    bounds.apply(root);
    const SbBox3f box = bounds.getBoundingBox();
    root->unref();

    if (messageCount > 0 || c.badIndices > 0) {
        std::fprintf(stderr, "vrmlcheck: %s: %d message(s) while reading, %d bad index(es)\n",
                     argv[1], messageCount, c.badIndices);
        return 1;
    }
    std::printf("separators=%d\n", c.separators);
    std::printf("separatorDepth=%d\n", c.separatorDepth);
    std::printf("points=%d\n", c.points);
    std::printf("faces=%d\n", c.faces);
    std::printf("lineSegments=%d\n", c.lineSegments);
    std::printf("pointSets=%d\n", c.pointSets);
    std::printf("lods=%d\n", c.lods);
    std::printf("lodRanges=%d\n", c.lodRanges);
    std::printf("lights=%d\n", c.lights);
    std::printf("cameras=%d\n", c.cameras);
    std::printf("defNames=%d\n", c.defNames);
    printBox("bboxMin", box, false);
    printBox("bboxMax", box, true);
    return 0;
}
