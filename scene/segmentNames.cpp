#include "scene/segmentNames.h"

#include <string>

#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/text.h"

namespace {

std::uint64_t hashName(std::string_view name) {
    std::uint64_t h = 14695981039346656037u; // FNV-1a over the lower-case bytes
    for (const char c : name) {
        h ^= static_cast<unsigned char>(asciiLower(c));
        h *= 1099511628211u;
    }
    return h;
}

constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);

// The used slot that holds name, or NO_SLOT.
std::size_t findSlot(const NameIndex& index, std::string_view name, std::uint64_t hash) {
    if (index.slots.empty()) return NO_SLOT;
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const NameIndex::Slot& slot = index.slots[i];
        if (!slot.used) return NO_SLOT;
        if (slot.head && slot.hash == hash && equalsIgnoreCase(slot.head->name, name)) return i;
    }
}

void place(NameIndex& index, std::uint64_t hash, Segment* head) {
    const std::size_t mask = index.slots.size() - 1;
    std::size_t i = hash & mask;
    while (index.slots[i].used) i = (i + 1) & mask;
    index.slots[i] = NameIndex::Slot{hash, head, true};
    ++index.usedCount;
}

bool grow(NameIndex& index) {
    std::vector<NameIndex::Slot> old;
    old.swap(index.slots);
    if (!tryResize(index.slots, old.empty() ? 64 : old.size() * 2)) return false;
    index.usedCount = 0;
    for (const NameIndex::Slot& slot : old)
        if (slot.head) place(index, slot.hash, slot.head);
    return true;
}

// True when reachable a comes before reachable b in the pre-order walk;
// each path runs from its Segment up to its root.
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

    Segment* finish() {
        while (!step()) {
        }
        return found;
    }
};

} // namespace

void addSegmentName(NameIndex& index, Segment* s) {
    if (index.failed) return;
    const std::uint64_t hash = hashName(s->name);
    if (const std::size_t i = findSlot(index, s->name, hash); i != NO_SLOT) {
        s->nextSameName = index.slots[i].head;
        index.slots[i].head = s;
        return;
    }
    if ((index.usedCount + 1) * 2 > index.slots.size() && !grow(index)) {
        index.failed = true;
        return;
    }
    s->nextSameName = nullptr;
    place(index, hash, s);
}

void removeSegmentName(NameIndex& index, Segment* s) {
    const std::size_t i = findSlot(index, s->name, hashName(s->name));
    if (i == NO_SLOT) return;
    for (Segment** link = &index.slots[i].head; *link; link = &(*link)->nextSameName) {
        if (*link == s) {
            *link = s->nextSameName;
            break;
        }
    }
    s->nextSameName = nullptr;
}

Segment* findIndexedSegment(const NameIndex& index, std::string_view name,
                            const NameLookup& forest) {
    const std::size_t i = findSlot(index, name, hashName(name));
    if (i == NO_SLOT) return nullptr;
    Segment* const head = index.slots[i].head;
    if (!head->nextSameName && !forest.unreachableFormed) return head;

    // Several Segments of this name, or one that may hang out of reach: the
    // index alone cannot tell which comes first in the walk. Each
    // candidate's path to its root decides, and costs its depth, so the
    // candidates together may cost far more than walking the forest (many
    // Segments of one name deep in a chain). The plain walk therefore runs
    // beside them, a step for every step up a path, and whichever ends first
    // gives the answer: a look-up never costs much more than twice the
    // cheaper of the two.
    WalkByName walk{name, forest.roots};
    Segment* best = nullptr;
    static thread_local std::vector<Segment*> bestPath, path;
    for (Segment* candidate = head; candidate; candidate = candidate->nextSameName) {
        path.clear();
        const std::uint64_t mark = ++*forest.nextWalk;
        bool inForest = false;
        for (Segment* p = candidate; p; p = p->parent) {
            if (walk.step()) return walk.found;
            if (p->walkMark == mark) break; // a loop: out of reach
            p->walkMark = mark;
            // Without room for the path the walk alone gives the answer.
            if (!tryAppend(path, p)) return walk.finish();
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
