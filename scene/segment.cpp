#include "scene/segment.h"

#include "driver/world.h"
#include "scene/pool.h"
#include "scene/segmentNames.h"
#include "scene/text.h"

namespace {

// Set on a Segment while its children are updated: they must recompute
// their world Matrix. Cleared again before the update leaves the Segment.
constexpr std::uint8_t SEGMENT_FORCE_CHILDREN = 0x80;

struct SegmentState {
    Pool<Segment> pool;
    NameIndex byName;
    std::uint64_t nextStamp = 0;
    std::uint64_t nextWalk = 0;
    // Set once a Segment has been attached below itself or taken out of
    // every list; from then on a Segment with a parent may hang in a loop,
    // or below a Segment in no list, that no root reaches.
    bool unreachableFormed = false;
};
SegmentState segments;

Segment*& rootSegments() { return currentWorld->rootSegments; }

// True when p is s or lies in s's subtree.
bool inSubtree(const Segment* s, Segment* p) {
    const std::uint64_t walk = ++segments.nextWalk;
    for (; p; p = p->parent) {
        if (p == s) return true;
        if (p->walkMark == walk) return false;
        p->walkMark = walk;
    }
    return false;
}

// Detaches s and takes it out of rootSegments: it is then in no list, until
// the caller links it into one.
void unlinkSegment(Segment* s) {
    (void)detachSegment(s);
    if (s->inRootList) {
        if (s->previousSibling)
            s->previousSibling->nextSibling = s->nextSibling;
        else
            rootSegments() = s->nextSibling;
        if (s->nextSibling) s->nextSibling->previousSibling = s->previousSibling;
        s->inRootList = false;
    }
    s->nextSibling = nullptr;
    s->previousSibling = nullptr;
}

} // namespace

void resetSegments() { segments = SegmentState{}; }

Segment* createSegment(Shape* shape) {
    Segment* s = segments.pool.create();
    if (!s) return nullptr;
    initSegment(s);
    s->shape = shape;
    return s;
}

Segment* initSegment(Segment* s) {
    if (!s) return nullptr;
    *s = Segment{};
    addRootSegment(s);
    return s;
}

void addRootSegment(Segment* s) {
    if (!s) return;
    unlinkSegment(s);
    Segment*& head = rootSegments();
    s->nextSibling = head;
    if (head) head->previousSibling = s;
    s->previousSibling = nullptr;
    head = s;
    s->inRootList = true;
    s->listStamp = ++segments.nextStamp;
}

void removeRootSegment(Segment* s) {
    if (!s) return;
    unlinkSegment(s);
    // s and its subtree are now out of the forest: the look-up must check.
    segments.unreachableFormed = true;
}

Segment* findSegmentByWalk(std::string_view name) {
    Segment* found = nullptr;
    walkSegments(rootSegments(), [&](Segment* s) {
        if (!equalsIgnoreCase(s->name, name)) return 0;
        found = s;
        return 1;
    });
    return found;
}

Segment* findSegment(std::string_view name) {
    // Unnamed Segments are not indexed; nothing in a world file can spell
    // "No Name" as one argument, so the walk serves that name alone.
    if (equalsIgnoreCase(name, NO_NAME) || segments.byName.failed) return findSegmentByWalk(name);
    return findIndexedSegment(segments.byName, name,
                              {rootSegments(), segments.unreachableFormed, &segments.nextWalk});
}

void setSegmentName(Segment* s, std::string_view name) {
    if (!s) return;
    // Room for the new name first: without it the Segment keeps its old one.
    if (!runGuarded([&] { s->name.reserve(name.size()); })) return;
    if (!equalsIgnoreCase(s->name, NO_NAME)) removeSegmentName(segments.byName, s);
    s->name.assign(name);
    if (!equalsIgnoreCase(s->name, NO_NAME)) addSegmentName(segments.byName, s);
}

void setSegmentPosition(Segment* s, float x, float y, float z) {
    if (!s) return;
    s->local.translation = Vector{x, y, z};
    s->segmentFlags |= SEGMENT_CHANGED;
}

void resetSegmentRotation(Segment* s) {
    if (!s) return;
    identityRotation(s->local);
    s->segmentFlags |= SEGMENT_CHANGED;
}

void rotateSegment(Segment* s, float angle, int axis) {
    if (!s) return;
    switch (axis) {
    case 0: rotateMatrixX(s->local, angle); break;
    case 1: rotateMatrixY(s->local, angle); break;
    case 2: rotateMatrixZ(s->local, angle); break;
    default: return;
    }
    s->segmentFlags |= SEGMENT_CHANGED;
}

void rotateSegmentYXZ(Segment* s, float rx, float ry, float rz) {
    rotateSegment(s, ry, 1);
    rotateSegment(s, rx, 0);
    rotateSegment(s, rz, 2);
}

Segment* attachSegment(Segment* s, Segment* parent) {
    if (!s) return nullptr;
    Segment* const old = s->parent;
    if (!parent) return old;
    unlinkSegment(s);
    // Attaching below itself makes a loop that no root reaches.
    if (parent == s || (s->firstChild && inSubtree(s, parent))) segments.unreachableFormed = true;
    s->nextSibling = parent->firstChild;
    if (parent->firstChild) parent->firstChild->previousSibling = s;
    s->previousSibling = nullptr;
    parent->firstChild = s;
    s->parent = parent;
    s->listStamp = ++segments.nextStamp;
    s->local = composeMatrices(invertRigid(parent->world), s->world);
    s->segmentFlags |= SEGMENT_CHANGED;
    return old;
}

Segment* detachSegment(Segment* s) {
    if (!s || !s->parent) return nullptr;
    Segment* const old = s->parent;
    if (s->previousSibling)
        s->previousSibling->nextSibling = s->nextSibling;
    else
        old->firstChild = s->nextSibling;
    if (s->nextSibling) s->nextSibling->previousSibling = s->previousSibling;
    s->parent = nullptr;
    s->nextSibling = nullptr;
    s->previousSibling = nullptr;
    addRootSegment(s);
    s->local = s->world;
    s->segmentFlags &= static_cast<std::uint8_t>(~SEGMENT_CHANGED);
    return old;
}

void updateSegments(Segment* first) {
    // Iterative pre-order: a parent's world Matrix is computed before its
    // children's, and a changed Segment forces its whole subtree.
    Segment* const top = first ? first->parent : nullptr;
    Segment* s = first;
    while (s) {
        const bool force = s->parent && s->parent != top
                               ? (s->parent->segmentFlags & SEGMENT_FORCE_CHILDREN) != 0
                               : false;
        const bool changed = (s->segmentFlags & SEGMENT_CHANGED) != 0;
        if (force || changed)
            s->world = s->parent ? composeMatrices(s->parent->world, s->local) : s->local;
        if (s->firstChild) {
            if (force || changed) s->segmentFlags |= SEGMENT_FORCE_CHILDREN;
            s = s->firstChild;
            continue;
        }
        s->segmentFlags &= static_cast<std::uint8_t>(~SEGMENT_CHANGED);
        while (s && !s->nextSibling) {
            s = s->parent;
            if (!s || s == top) return;
            s->segmentFlags &=
                static_cast<std::uint8_t>(~(SEGMENT_CHANGED | SEGMENT_FORCE_CHILDREN));
        }
        if (s) s = s->nextSibling;
    }
}
