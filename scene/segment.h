#pragma once
// The transform hierarchy. Every list is singly linked through nextSibling
// and grows at its head, so it runs newest first; the extra fields below the
// format's ones only make look-ups and unlinking cheap.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "scene/math.h"
#include "scene/pool.h"
#include "scene/segmentNames.h"
#include "scene/segmentOrder.h"
#include "scene/text.h"

struct Shape;
struct SurfaceMap;

inline constexpr std::uint8_t SEGMENT_CHANGED = 0x02;

struct Segment {
    Shape* shape = nullptr;
    SurfaceMap* surfaceMap = nullptr;
    Matrix local;
    Matrix world;
    Segment* parent = nullptr;
    Segment* firstChild = nullptr; // newest child first
    Segment* nextSibling = nullptr;
    std::uint8_t segmentFlags = SEGMENT_CHANGED;
    // Bookkeeping beside the lists, here where it fills the space after
    // the flags.
    bool inRootList = false;
    // Hung below a Segment of its own subtree: its parent's list holds it,
    // but the pre-order sequence does not (a loop that no root reaches).
    bool closesLoop = false;
    // Named, but waiting in the name index's list for a table with room.
    bool nameUnentered = false;
    std::string name{NO_NAME};

    // More bookkeeping.
    Segment* previousSibling = nullptr; // for unlinking without a walk
    Segment* nextSameName = nullptr;    // the other Segments of this name, both ways
    Segment* previousSameName = nullptr;
    EnterMark enter; // the Segment's place in the pre-order sequence
    TourMark leave;
};

// The Segments of a scene: their storage, the name index and the pre-order
// sequence that look-ups race against.
struct SegmentState {
    Pool<Segment> pool;
    NameIndex byName;
    Tour tour;
    // Counts the moves that took along too many Segments of shared names
    // to tell the index of each: each makes every kept answer old.
    std::uint64_t layout = 1;
    // During a move: the Segments of shared names in the moved subtree, and
    // in the rest of a loop that the move opened. Only their names' kept
    // answers can change; when there are more than MOVED_SHARED_MAX of
    // either, every kept answer is made old instead (one step, where
    // telling each would cost a step per Segment).
    static constexpr std::uint32_t MOVED_SHARED_MAX = 64;
    std::array<Segment*, MOVED_SHARED_MAX> movedShared{};
    std::array<Segment*, MOVED_SHARED_MAX> reopenedShared{};
    std::uint32_t movedSharedCount = 0;
    std::uint32_t reopenedSharedCount = 0;
    bool movedNoted = false; // movedShared holds the subtree of this move
};

[[nodiscard]] Segment* createSegment(Shape* shape);
// Gives a record that is in no list (a fresh one from createSegment) its
// defaults and makes it a root.
Segment* initSegment(Segment* s);
void addRootSegment(Segment* s);
void removeRootSegment(Segment* s);
// Pre-order walk of the list from first and its subtrees; stops at the
// first non-zero visitor result and returns it.
template <class Visitor> int walkSegments(Segment* first, Visitor&& visitor);
[[nodiscard]] Segment* findSegment(std::string_view name);
// The same look-up by a plain walk of the whole forest (reference for tests).
[[nodiscard]] Segment* findSegmentByWalk(std::string_view name);
// Gives s its name and keeps the name index in step; use this, not the field.
void setSegmentName(Segment* s, std::string_view name);
void setSegmentPosition(Segment* s, float x, float y, float z);
void resetSegmentRotation(Segment* s);
void rotateSegment(Segment* s, float angle, int axis);
// Y by ry, then X by rx, then Z by rz, each about the parent's axes.
void rotateSegmentYXZ(Segment* s, float rx, float ry, float rz);
Segment* attachSegment(Segment* s, Segment* parent);
Segment* detachSegment(Segment* s);
void updateSegments(Segment* first);

template <class Visitor> int walkSegments(Segment* first, Visitor&& visitor) {
    // Iterative: a chain of a million nested Segments must not exhaust the stack.
    Segment* top = first ? first->parent : nullptr;
    for (Segment* s = first; s;) {
        if (int r = visitor(s)) return r;
        if (s->firstChild) {
            s = s->firstChild;
            continue;
        }
        while (s && !s->nextSibling) {
            s = s->parent;
            if (!s || s == top) return 0;
        }
        if (!s) return 0;
        s = s->nextSibling;
    }
    return 0;
}
