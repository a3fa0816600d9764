#include "scene/segment.h"

#include <cstring>

#include "scene/pool.h"
#include "scene/sceneState.h"
#include "scene/segmentNames.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

// Set on a Segment while its children are updated: they must recompute
// their world Matrix. Cleared again before the update leaves the Segment.
constexpr std::uint8_t SEGMENT_FORCE_CHILDREN = 0x80;

SegmentState& segments() { return scene().segments; }

Segment*& rootSegments() { return scene().world.rootSegments; }

NameLookup forest() { return NameLookup{rootSegments(), &segments().tour, segments().layout}; }

Pool<SharedMatrix>& matrices() { return segments().matrices; }

// ref lets go of its record, which goes back to the Pool with its last user.
void dropMatrix(MatrixRef& ref) {
    SharedMatrix* const record = ref.record();
    ref.point(nullptr);
    if (record && --record->users == 0) matrices().release(record);
}

void shareMatrix(MatrixRef& to, const MatrixRef& from) {
    SharedMatrix* const record = from.record();
    if (to.record() == record) return;
    if (record) ++record->users;
    dropMatrix(to);
    to.point(record);
}

// The identity to the byte (a -0 stays in a record of its own).
bool isIdentity(const Matrix& m) { return std::memcmp(&m, &IDENTITY_MATRIX, sizeof m) == 0; }

// A record of ref's own, holding value; nullptr when storage runs out (ref
// then as it was).
SharedMatrix* ownRecord(MatrixRef& ref, const Matrix& value) {
    SharedMatrix* const record = ref.record();
    if (record && record->users == 1) {
        record->matrix = value;
        return record;
    }
    SharedMatrix* const made = matrices().create();
    if (!made) return nullptr;
    made->matrix = value;
    made->users = 1;
    dropMatrix(ref);
    ref.point(made);
    return made;
}

// ref comes to hold value: the identity takes no record. False when
// storage runs out; ref is then as it was.
bool setMatrix(MatrixRef& ref, const Matrix& value) {
    if (isIdentity(value)) {
        dropMatrix(ref);
        return true;
    }
    return ownRecord(ref, value) != nullptr;
}

bool isIndexed(const Segment* s) { return !equalsIgnoreCase(s->name, NO_NAME); }

// Tells the name index of a move of s, before and after it: the kept
// answers of the names of the shared Segments that move along (s's
// subtree, and the rest of a loop that the move opens) are made old where
// they are one of them, and each of them may come first afterwards. Every
// other Segment keeps its place in the order and its reach.
void moving() {
    segments().movedSharedCount = 0;
    segments().reopenedSharedCount = 0;
    segments().movedNoted = false;
}

bool tooManyMoved(const SegmentState& state) {
    return state.movedSharedCount > SegmentState::MOVED_SHARED_MAX ||
           state.reopenedSharedCount > SegmentState::MOVED_SHARED_MAX;
}

void moved() {
    SegmentState& state = segments();
    if (tooManyMoved(state)) {
        ++state.layout;
        return;
    }
    for (std::uint32_t k = 0; k < state.movedSharedCount; ++k)
        sharedMoved(state.byName, state.movedShared[k], forest());
    for (std::uint32_t k = 0; k < state.reopenedSharedCount; ++k)
        sharedMoved(state.byName, state.reopenedShared[k], forest());
}

// Notes the shared Segments of s's subtree while it is a sequence of its
// own (once a move: the subtree stays the same).
void noteMoved(Segment* s) {
    SegmentState& state = segments();
    if (state.movedNoted) return;
    state.movedNoted = true;
    state.movedSharedCount =
        collectShared(enterMark(s), state.movedShared.data(), SegmentState::MOVED_SHARED_MAX);
    if (tooManyMoved(state)) return;
    for (std::uint32_t k = 0; k < state.movedSharedCount; ++k)
        sharedMoving(state.byName, state.movedShared[k]);
}

// The same for the rest of a loop that the move opens, whose sequence
// holds mark.
void noteReopened(MarkRef mark) {
    SegmentState& state = segments();
    constexpr std::uint32_t max = SegmentState::MOVED_SHARED_MAX;
    const std::uint32_t held = state.reopenedSharedCount;
    if (held > max) return;
    const std::uint32_t count = collectShared(mark, state.reopenedShared.data() + held, max - held);
    state.reopenedSharedCount = count > max - held ? max + 1 : held + count;
    if (tooManyMoved(state)) return;
    for (std::uint32_t k = held; k < state.reopenedSharedCount; ++k)
        sharedMoving(state.byName, state.reopenedShared[k]);
}

// The stretches of a list's Segments stand in the sequence in the list's
// order, right after the enter mark of their parent (the head, for the
// roots), and end before its leave mark. Only a Segment that closes a loop
// stands out of it, and a list holds at most one: its parent lies in its
// subtree, whose one path of parents leads back to it.

// The Segment before s in the list that holds it; nullptr when s is first
// or in no list. O(1) for the first, else O(log n) amortized.
Segment* siblingBefore(Segment* s) {
    Segment* const first = s->parent       ? s->parent->firstChild
                           : s->inRootList ? rootSegments()
                                           : nullptr;
    if (!first || first == s) return nullptr;
    // The mark before where s's stretch stands, or would stand when s
    // closes a loop: before the stretch of the Segment after it, else
    // before its parent's leave mark.
    const MarkRef before = !s->closesLoop   ? markBefore(enterMark(s))
                           : s->nextSibling ? markBefore(enterMark(s->nextSibling))
                                            : markBefore(leaveMark(s->parent));
    // The parent's enter mark or the head: no stretch of the list stands
    // before s, so the first, which closes a loop, is the one before it.
    if (before == NO_MARK || (before & 1) == 0) return first;
    // The leave mark of the Segment before s in the sequence: the one
    // before it in the list too, unless the list's loop closer stands
    // between the two.
    Segment* const c = markSegment(before);
    return c->nextSibling == s ? c : c->nextSibling;
}

// Puts s, whose sequence is its own and which closed a loop, in its place
// among its parent's children: before the stretch of the child after it,
// else last.
void placeAmongSiblings(Segment* s) {
    const MarkRef at =
        markBefore(s->nextSibling ? enterMark(s->nextSibling) : leaveMark(s->parent));
    putIntoTour(segments().tour, at, s);
}

// Cuts s's stretch out of the sequence that holds it. When that sequence is
// a loop's, closed by t below a Segment of s's subtree, the loop is open
// now: t and the rest of the loop go in t's place below its parent.
void cutOut(Segment* s) {
    const MarkRef rest = cutFromTour(segments().tour, s);
    if (rest == NO_MARK) return;
    Segment* const t = tourOwner(rest);
    if (t && t->closesLoop && inOneTour(enterMark(t->parent), enterMark(s))) {
        t->closesLoop = false;
        noteReopened(enterMark(t));
        placeAmongSiblings(t);
    }
}

Segment* detach(Segment* s);

// Detaches s and takes it out of rootSegments: it is then in no list, and
// its subtree a sequence of its own, until the caller links it into one.
void unlinkSegment(Segment* s) {
    detach(s);
    if (s->inRootList) {
        if (Segment* const before = siblingBefore(s))
            before->nextSibling = s->nextSibling;
        else
            rootSegments() = s->nextSibling;
        s->inRootList = false;
        cutOut(s);
    }
    s->nextSibling = nullptr;
}

void addRoot(Segment* s) {
    unlinkSegment(s);
    noteMoved(s);
    Segment*& head = rootSegments();
    s->nextSibling = head;
    head = s;
    s->inRootList = true;
    putIntoTour(segments().tour, TOUR_HEAD, s);
}

Segment* detach(Segment* s) {
    if (!s->parent) return nullptr;
    Segment* const old = s->parent;
    if (Segment* const before = siblingBefore(s))
        before->nextSibling = s->nextSibling;
    else
        old->firstChild = s->nextSibling;
    s->parent = nullptr;
    s->nextSibling = nullptr;
    if (s->closesLoop)
        s->closesLoop = false; // its sequence is its own already
    else
        cutOut(s);
    noteMoved(s);
    addRoot(s);
    shareMatrix(s->local, s->world);
    s->segmentFlags &= static_cast<std::uint8_t>(~SEGMENT_CHANGED);
    return old;
}

} // namespace

Segment* createSegment(Shape* shape) {
    // Each Segment's marks are numbered by its place in the Pool.
    if (segments().pool.size() >= MAX_TOUR_SEGMENTS) {
        noteStorageExhausted();
        return nullptr;
    }
    Segment* s = segments().pool.create();
    if (!s) return nullptr;
    s->number = static_cast<std::uint32_t>(segments().pool.size() - 1);
    initSegment(s);
    s->shape = shape;
    return s;
}

Segment* initSegment(Segment* s) {
    if (!s) return nullptr;
    const std::uint32_t number = s->number;
    *s = Segment{};
    s->number = number;
    startTour(segments().tour, s);
    addRoot(s);
    return s;
}

void addRootSegment(Segment* s) {
    if (!s) return;
    moving();
    addRoot(s);
    moved();
}

void removeRootSegment(Segment* s) {
    if (!s) return;
    moving();
    unlinkSegment(s);
    noteMoved(s);
    moved();
}

Segment* findSegmentByWalk(std::string_view name) {
    Segment* found = nullptr;
    walkSegments(rootSegments(), [&](Segment* s) {
        ++segments().byName.lookupSteps;
        if (!equalsIgnoreCase(s->name, name)) return 0;
        found = s;
        return 1;
    });
    return found;
}

Segment* findSegment(std::string_view name) {
    // Unnamed Segments are not indexed; nothing in a world file can spell
    // "No Name" as one argument, so the walk serves that name alone.
    if (equalsIgnoreCase(name, NO_NAME)) return findSegmentByWalk(name);
    return findIndexedSegment(segments().byName, name, forest());
}

void setSegmentName(Segment* s, std::string_view name) {
    if (!s) return;
    // Room for the new name first: without it the Segment keeps its old one.
    if (!runGuarded([&] { s->name.reserve(name.size()); })) return;
    // The same name in another case: the index holds it as it is.
    if (equalsIgnoreCase(s->name, name)) {
        s->name.assign(name);
        return;
    }
    if (isIndexed(s)) removeSegmentName(segments().byName, s);
    s->name.assign(name);
    if (isIndexed(s)) addSegmentName(segments().byName, s, forest());
}

void setSegmentPosition(Segment* s, float x, float y, float z) {
    if (!s) return;
    Matrix local = s->local;
    local.translation = Vector{x, y, z};
    setSegmentLocal(s, local);
}

void setSegmentLocal(Segment* s, const Matrix& local) {
    if (!s) return;
    (void)setMatrix(s->local, local);
    s->segmentFlags |= SEGMENT_CHANGED;
}

void shareSegmentLocal(Segment* s, const Segment* placed) {
    if (!s || !placed) return;
    shareMatrix(s->local, placed->local);
    s->segmentFlags |= SEGMENT_CHANGED;
}

Matrix* ownLocal(Segment* s) {
    SharedMatrix* const record = ownRecord(s->local, s->local);
    return record ? &record->matrix : nullptr;
}

Matrix* ownWorld(Segment* s) {
    SharedMatrix* const record = ownRecord(s->world, s->world);
    return record ? &record->matrix : nullptr;
}

void resetSegmentRotation(Segment* s) {
    if (!s) return;
    Matrix local = s->local;
    identityRotation(local);
    setSegmentLocal(s, local);
}

void rotateSegment(Segment* s, float angle, int axis) {
    if (!s) return;
    Matrix local = s->local;
    switch (axis) {
    case 0: rotateMatrixX(local, angle); break;
    case 1: rotateMatrixY(local, angle); break;
    case 2: rotateMatrixZ(local, angle); break;
    default: return;
    }
    setSegmentLocal(s, local);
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
    moving();
    unlinkSegment(s);
    noteMoved(s);
    s->nextSibling = parent->firstChild;
    parent->firstChild = s;
    s->parent = parent;
    // Attaching below itself makes a loop that no root reaches: the
    // subtree keeps its sequence of its own.
    if (inOneTour(enterMark(parent), enterMark(s)))
        s->closesLoop = true;
    else
        putIntoTour(segments().tour, enterMark(parent), s);
    (void)setMatrix(s->local, composeMatrices(invertRigid(parent->world), s->world));
    s->segmentFlags |= SEGMENT_CHANGED;
    moved();
    return old;
}

Segment* detachSegment(Segment* s) {
    if (!s || !s->parent) return nullptr;
    moving();
    Segment* const old = detach(s);
    moved();
    return old;
}

void updateSegments(Segment* first) {
    // Iterative pre-order: a parent's world Matrix is computed before its
    // children's, and a changed Segment forces its whole subtree.
    Segment* const top = first ? first->parent : nullptr;
    Segment* s = first;
    // The Segment before s in its list, where the walk came from it: every
    // Segment below first is reached from the head of its list.
    Segment* previous = nullptr;
    while (s) {
        const bool force = s->parent && s->parent != top
                               ? (s->parent->segmentFlags & SEGMENT_FORCE_CHILDREN) != 0
                               : false;
        const bool changed = (s->segmentFlags & SEGMENT_CHANGED) != 0;
        if (force || changed) {
            if (!s->parent)
                shareMatrix(s->world, s->local);
            else if (force && previous && previous->local.record() == s->local.record())
                // Placed alike below the same parent as the sibling before
                // it, which this forced walk brought up to date just before:
                // the same world Matrix.
                shareMatrix(s->world, previous->world);
            else
                (void)setMatrix(s->world, composeMatrices(s->parent->world, s->local));
        }
        if (s->firstChild) {
            if (force || changed) s->segmentFlags |= SEGMENT_FORCE_CHILDREN;
            previous = nullptr;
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
        previous = s;
        s = s->nextSibling;
    }
}
