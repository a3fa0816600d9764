#include "scene/segmentNames.h"

#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/segmentOrder.h"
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

constexpr std::size_t NO_SLOT = NO_NAME_SLOT;

// The slot that holds name, or NO_SLOT.
std::size_t findSlot(const NameIndex& index, std::string_view name, std::uint64_t hash) {
    if (index.slots.empty()) return NO_SLOT;
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const NameIndex::Slot& slot = index.slots[i];
        if (!slot.head) return NO_SLOT;
        if (slot.hash == hash && equalsIgnoreCase(slot.head->name, name)) return i;
    }
}

void place(NameIndex& index, const NameIndex::Slot& slot) {
    const std::size_t mask = index.slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (index.slots[i].head) i = (i + 1) & mask;
    index.slots[i] = slot;
    ++index.usedCount;
}

bool grow(NameIndex& index) {
    std::vector<NameIndex::Slot> old;
    old.swap(index.slots);
    if (!tryResize(index.slots, old.empty() ? 64 : old.size() * 2)) return false;
    index.usedCount = 0;
    for (const NameIndex::Slot& slot : old)
        if (slot.head) place(index, slot);
    return true;
}

// Frees slot i, moving back the later slots of its run that would no longer
// be found past the gap, so that no probe ever passes a name that is gone.
void freeSlot(NameIndex& index, std::size_t i) {
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t j = (i + 1) & mask; index.slots[j].head; j = (j + 1) & mask) {
        const std::size_t home = index.slots[j].hash & mask;
        // Slot j stays when its home lies after the gap, up to j itself.
        const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
        if (stays) continue;
        index.slots[i] = index.slots[j];
        i = j;
    }
    index.slots[i] = NameIndex::Slot{};
    --index.usedCount;
}

bool isCurrent(const NameIndex::Slot& slot, const NameLookup& forest) {
    return slot.firstLayout == forest.layout;
}

// A Segment of the slot's name that may now come first: the kept answer
// stays good when it is told of s.
void offer(NameIndex::Slot& slot, Segment* s, const NameLookup& forest) {
    if (!isCurrent(slot, forest) || !inForest(*forest.tour, s)) return;
    if (!slot.first || comesBefore(&s->enter, &slot.first->enter)) slot.first = s;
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
};

// Walk steps taken for each Segment of the name compared: about what a
// comparison in the pre-order sequence costs.
constexpr int WALK_STEPS_PER_CANDIDATE = 16;

} // namespace

void addSegmentName(NameIndex& index, Segment* s, const NameLookup& forest) {
    if (index.failed) return;
    const std::uint64_t hash = hashName(s->name);
    s->previousSameName = nullptr;
    if (const std::size_t i = findSlot(index, s->name, hash); i != NO_SLOT) {
        NameIndex::Slot& slot = index.slots[i];
        setNameShared(slot.head, true);
        setNameShared(s, true);
        s->nextSameName = slot.head;
        slot.head->previousSameName = s;
        slot.head = s;
        offer(slot, s, forest);
        return;
    }
    if ((index.usedCount + 1) * 2 > index.slots.size() && !grow(index)) {
        index.failed = true;
        return;
    }
    s->nextSameName = nullptr;
    place(index, NameIndex::Slot{hash, s, nullptr, 0});
}

void removeSegmentName(NameIndex& index, Segment* s) {
    const std::size_t i = findSlot(index, s->name, hashName(s->name));
    if (i == NO_SLOT) return;
    NameIndex::Slot& slot = index.slots[i];
    if (s->previousSameName) {
        s->previousSameName->nextSameName = s->nextSameName;
    } else if (slot.head == s) {
        slot.head = s->nextSameName;
    } else {
        return; // not entered (the index ran out of storage on the way)
    }
    if (s->nextSameName) s->nextSameName->previousSameName = s->previousSameName;
    s->nextSameName = nullptr;
    s->previousSameName = nullptr;
    setNameShared(s, false);
    if (slot.first == s) slot.firstLayout = 0;
    if (!slot.head) {
        freeSlot(index, i);
    } else if (!slot.head->nextSameName) {
        setNameShared(slot.head, false); // alone again: found without the kept answer
        slot.firstLayout = 0;
    }
}

std::size_t leafMoving(NameIndex& index, Segment* s) {
    if (index.failed) return NO_SLOT;
    const std::size_t i = findSlot(index, s->name, hashName(s->name));
    if (i != NO_SLOT && index.slots[i].first == s) index.slots[i].firstLayout = 0;
    return i;
}

void leafMoved(NameIndex& index, std::size_t i, Segment* s, const NameLookup& forest) {
    if (!index.failed && i != NO_SLOT) offer(index.slots[i], s, forest);
}

Segment* findIndexedSegment(NameIndex& index, std::string_view name, const NameLookup& forest) {
    const std::size_t i = findSlot(index, name, hashName(name));
    if (i == NO_SLOT) return nullptr;
    NameIndex::Slot& slot = index.slots[i];
    // The only Segment of its name needs no kept answer.
    if (!slot.head->nextSameName) return inForest(*forest.tour, slot.head) ? slot.head : nullptr;
    if (isCurrent(slot, forest)) return slot.first;

    // Of the Segments of this name, the one in reach that comes first in
    // the pre-order sequence; each comparison costs O(log n). With many
    // Segments of the name and an answer near the start of the forest the
    // plain walk is cheaper, so it runs beside the comparisons and whichever
    // ends first gives the answer: a look-up never costs much more than the
    // cheaper of the two. Either way the answer is kept for the next one.
    WalkByName walk{name, forest.roots};
    Segment* best = nullptr;
    bool walked = false;
    for (Segment* candidate = slot.head; candidate && !walked;
         candidate = candidate->nextSameName) {
        for (int k = 0; k < WALK_STEPS_PER_CANDIDATE && !walked; ++k) walked = walk.step();
        if (walked || !inForest(*forest.tour, candidate)) continue;
        if (!best || comesBefore(&candidate->enter, &best->enter)) best = candidate;
    }
    slot.first = walked ? walk.found : best;
    slot.firstLayout = forest.layout;
    return slot.first;
}
