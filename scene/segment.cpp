#include "scene/segment.h"

#include <new>
#include <string>
#include <vector>

#include "driver/world.h"
#include "scene/pool.h"
#include "scene/text.h"

namespace {

// Set on a Segment while its children are updated: they must recompute
// their world Matrix. Cleared again before the update leaves the Segment.
constexpr std::uint8_t SEGMENT_FORCE_CHILDREN = 0x80;

std::uint64_t hashName(std::string_view name) {
    std::uint64_t h = 14695981039346656037u; // FNV-1a over the lower-case bytes
    for (const char c : name) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211u;
    }
    return h;
}

// Named Segments by name, letter case ignored, so that a look-up costs the
// number of Segments of that name, not the size of the forest. Each slot
// holds the newest Segment of a name; the others of that name hang from it
// through nextSameName. An open table of slots keeps a million names in two
// arrays rather than a million small allocations.
struct NameIndex {
    struct Slot {
        std::uint64_t hash = 0;
        Segment* head = nullptr; // nullptr in a used slot: a name that is gone
        bool used = false;
    };
    std::vector<Slot> slots;
    std::size_t usedCount = 0;
    bool failed = false; // storage ran out: look-ups walk the forest instead

    Slot* find(std::string_view name, std::uint64_t hash) {
        if (slots.empty()) return nullptr;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots[i];
            if (!slot.used) return nullptr;
            if (slot.head && slot.hash == hash && equalsIgnoreCase(slot.head->name, name))
                return &slot;
        }
    }

    void place(std::uint64_t hash, Segment* head) {
        const std::size_t mask = slots.size() - 1;
        std::size_t i = hash & mask;
        while (slots[i].used) i = (i + 1) & mask;
        slots[i] = Slot{hash, head, true};
        ++usedCount;
    }

    bool grow() {
        std::vector<Slot> old;
        old.swap(slots);
        try {
            slots.resize(old.empty() ? 64 : old.size() * 2);
        } catch (const std::bad_alloc&) {
            return false;
        }
        usedCount = 0;
        for (const Slot& slot : old)
            if (slot.head) place(slot.hash, slot.head);
        return true;
    }

    void add(Segment* s) {
        if (failed) return;
        const std::uint64_t hash = hashName(s->name);
        if (Slot* slot = find(s->name, hash)) {
            s->nextSameName = slot->head;
            slot->head = s;
            return;
        }
        if ((usedCount + 1) * 2 > slots.size() && !grow()) {
            failed = true;
            return;
        }
        s->nextSameName = nullptr;
        place(hash, s);
    }

    void remove(Segment* s) {
        Slot* slot = find(s->name, hashName(s->name));
        if (!slot) return;
        for (Segment** link = &slot->head; *link; link = &(*link)->nextSameName) {
            if (*link == s) {
                *link = s->nextSameName;
                break;
            }
        }
        s->nextSameName = nullptr;
    }
};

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

// True when reachable a comes before reachable b in the pre-order walk.
bool precedes(std::vector<Segment*>& pathA, std::vector<Segment*>& pathB) {
    auto a = pathA.rbegin(), b = pathB.rbegin();
    while (a != pathA.rend() && b != pathB.rend() && *a == *b) {
        ++a;
        ++b;
    }
    if (a == pathA.rend()) return true;  // a is b or an ancestor of b
    if (b == pathB.rend()) return false; // b is an ancestor of a
    // Siblings of one list (or two roots): the later entry stands earlier.
    return (*a)->listStamp > (*b)->listStamp;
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
    s->shape = nullptr;
    s->surfaceMap = nullptr;
    s->local = identityMatrix();
    s->world = identityMatrix();
    s->parent = s->firstChild = s->nextSibling = s->previousSibling = nullptr;
    s->segmentFlags = SEGMENT_CHANGED;
    s->name.assign(NO_NAME);
    s->inRootList = false;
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

namespace {

// The plain pre-order walk of the forest, one Segment a step, so that it
// can run beside the index and stop whichever finishes first.
struct WalkByName {
    std::string_view name;
    Segment* next;
    bool done = false;
    Segment* found = nullptr;

    // One step; true once the walk has its answer (a match, or none at all).
    bool step() {
        if (done) return true;
        Segment* s = next;
        if (!s) return done = true;
        if (s->firstChild) {
            next = s->firstChild;
        } else {
            Segment* up = s;
            while (up && !up->nextSibling) up = up->parent;
            next = up ? up->nextSibling : nullptr;
        }
        if (equalsIgnoreCase(s->name, name)) {
            found = s;
            done = true;
        }
        return done;
    }
};

} // namespace

Segment* findSegment(std::string_view name) {
    // Unnamed Segments are not indexed; nothing in a world file can spell
    // "No Name" as one argument, so the walk serves that name alone.
    if (equalsIgnoreCase(name, NO_NAME) || segments.byName.failed) return findSegmentByWalk(name);
    const NameIndex::Slot* slot = segments.byName.find(name, hashName(name));
    if (!slot) return nullptr;
    Segment* const head = slot->head;
    if (!head->nextSameName && !segments.unreachableFormed) return head;

    // Several Segments of this name, or one that may hang out of reach: each
    // candidate's path to its root decides, and costs its depth. The plain
    // walk runs beside it a step for every step up a path, and whichever
    // ends first gives the answer, so a look-up never costs much more than
    // the cheaper of the two.
    WalkByName walk{name, rootSegments()};
    Segment* best = nullptr;
    static thread_local std::vector<Segment*> bestPath, path;
    for (Segment* candidate = head; candidate; candidate = candidate->nextSameName) {
        path.clear();
        const std::uint64_t mark = ++segments.nextWalk;
        bool inForest = false;
        for (Segment* p = candidate; p; p = p->parent) {
            if (walk.step()) return walk.found;
            if (p->walkMark == mark) break; // a loop: out of reach
            p->walkMark = mark;
            path.push_back(p);
            if (!p->parent) inForest = p->inRootList;
        }
        if (!inForest) continue;
        if (!best || precedes(path, bestPath)) {
            best = candidate;
            bestPath.swap(path);
        }
    }
    return best;
}

void setSegmentName(Segment* s, std::string_view name) {
    if (!s) return;
    if (!equalsIgnoreCase(s->name, NO_NAME)) segments.byName.remove(s);
    s->name.assign(name);
    if (!equalsIgnoreCase(s->name, NO_NAME)) segments.byName.add(s);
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
