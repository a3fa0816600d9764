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

constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);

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

void place(std::vector<NameIndex::Slot>& slots, const NameIndex::Slot& slot) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots[i].head) i = (i + 1) & mask;
    slots[i] = slot;
}

// Room for one more name: at most half full, as the table grows; at most
// three quarters full, as it takes names when it cannot grow.
bool belowHalf(const NameIndex& index) { return (index.usedCount + 1) * 2 <= index.slots.size(); }
bool hasRoom(const NameIndex& index) { return (index.usedCount + 1) * 4 <= index.slots.size() * 3; }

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
    if (!slot.first || comesBefore(enterMark(s), enterMark(slot.first))) slot.first = s;
}

// The plain pre-order walk of the forest, one Segment a step, so that it
// can run beside the index and stop whichever finishes first.
struct WalkByName {
    std::string_view name;
    Segment* next;
    bool done = false;
    Segment* found = nullptr;
    std::uint64_t steps = 0;

    // One step; true once the walk has its answer (a match, or none at all).
    bool step() {
        if (done) return true;
        Segment* s = next;
        if (!s) return done = true;
        ++steps;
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

// Enters s, whose links are clear, in its name's slot: a slot of its own
// when the table has room, else the list of the unentered.
void enter(NameIndex& index, Segment* s, std::uint64_t hash, const NameLookup& forest) {
    if (const std::size_t i = findSlot(index, s->name, hash); i != NO_SLOT) {
        NameIndex::Slot& slot = index.slots[i];
        setNameShared(slot.head, true);
        setNameShared(s, true);
        nextSameName(s) = slot.head;
        previousSameName(slot.head) = s;
        slot.head = s;
        offer(slot, s, forest);
        return;
    }
    if (!index.slots.empty() && hasRoom(index)) {
        place(index.slots, NameIndex::Slot{hash, s, nullptr, 0});
        ++index.usedCount;
        return;
    }
    s->nameUnentered = true;
    nextSameName(s) = index.unentered;
    if (index.unentered) previousSameName(index.unentered) = s;
    index.unentered = s;
    ++index.unenteredCount;
}

// A table half full or less for every named Segment and one more, with the
// unentered ones entered; false, the index as it was, when storage runs out.
bool grow(NameIndex& index, const NameLookup& forest) {
    const std::size_t named = index.usedCount + index.unenteredCount + 1;
    std::size_t size = index.slots.empty() ? 64 : index.slots.size() * 2;
    while (size < named * 2) size *= 2;
    std::vector<NameIndex::Slot> bigger;
    if (!tryResize(bigger, size)) return false;
    for (const NameIndex::Slot& slot : index.slots)
        if (slot.head) place(bigger, slot);
    index.slots.swap(bigger);
    Segment* waiting = index.unentered;
    index.unentered = nullptr;
    index.unenteredCount = 0;
    while (Segment* s = waiting) {
        waiting = nextSameName(s);
        s->nameUnentered = false;
        nextSameName(s) = nullptr;
        previousSameName(s) = nullptr;
        enter(index, s, hashName(s->name), forest);
    }
    return true;
}

} // namespace

void addSegmentName(NameIndex& index, Segment* s, const NameLookup& forest) {
    const std::uint64_t hash = hashName(s->name);
    previousSameName(s) = nullptr;
    nextSameName(s) = nullptr;
    // A name not in the table yet needs a slot: the table grows first when
    // it is half full, and after a growth failed, again once a sixteenth
    // more names have come.
    const std::size_t named = index.usedCount + index.unenteredCount;
    if (!belowHalf(index) && named >= index.retryAt && findSlot(index, s->name, hash) == NO_SLOT &&
        !grow(index, forest))
        index.retryAt = named + named / 16 + 1;
    enter(index, s, hash, forest);
}

void removeSegmentName(NameIndex& index, Segment* s) {
    if (s->nameUnentered) {
        if (previousSameName(s))
            nextSameName(previousSameName(s)) = nextSameName(s);
        else
            index.unentered = nextSameName(s);
        if (nextSameName(s)) previousSameName(nextSameName(s)) = previousSameName(s);
        nextSameName(s) = nullptr;
        previousSameName(s) = nullptr;
        s->nameUnentered = false;
        --index.unenteredCount;
        return;
    }
    const std::size_t i = findSlot(index, s->name, hashName(s->name));
    if (i == NO_SLOT) return;
    NameIndex::Slot& slot = index.slots[i];
    if (previousSameName(s)) {
        nextSameName(previousSameName(s)) = nextSameName(s);
    } else if (slot.head == s) {
        slot.head = nextSameName(s);
    } else {
        return; // not entered
    }
    if (nextSameName(s)) previousSameName(nextSameName(s)) = previousSameName(s);
    nextSameName(s) = nullptr;
    previousSameName(s) = nullptr;
    setNameShared(s, false);
    if (slot.first == s) slot.firstLayout = 0;
    if (!slot.head) {
        freeSlot(index, i);
    } else if (!nextSameName(slot.head)) {
        setNameShared(slot.head, false); // alone again: found without the kept answer
        slot.firstLayout = 0;
    }
}

void sharedMoving(NameIndex& index, Segment* s) {
    const std::size_t i = findSlot(index, s->name, hashName(s->name));
    if (i != NO_SLOT && index.slots[i].first == s) index.slots[i].firstLayout = 0;
}

void sharedMoved(NameIndex& index, Segment* s, const NameLookup& forest) {
    const std::size_t i = findSlot(index, s->name, hashName(s->name));
    if (i != NO_SLOT) offer(index.slots[i], s, forest);
}

namespace {

// The first of the slot's Segments in reach, in the pre-order walk.
Segment* firstOfSlot(NameIndex& index, NameIndex::Slot& slot, std::string_view name,
                     const NameLookup& forest) {
    // The only Segment of its name needs no kept answer.
    if (!nextSameName(slot.head)) return inForest(*forest.tour, slot.head) ? slot.head : nullptr;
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
         candidate = nextSameName(candidate)) {
        ++index.lookupSteps;
        for (int k = 0; k < WALK_STEPS_PER_CANDIDATE && !walked; ++k) walked = walk.step();
        if (walked || !inForest(*forest.tour, candidate)) continue;
        if (!best || comesBefore(enterMark(candidate), enterMark(best))) best = candidate;
    }
    index.lookupSteps += walk.steps;
    // A Segment that waits for room is not told of moves: it is the answer
    // of this look-up alone.
    if (walked && walk.found && walk.found->nameUnentered) return walk.found;
    slot.first = walked ? walk.found : best;
    slot.firstLayout = forest.layout;
    return slot.first;
}

} // namespace

Segment* findIndexedSegment(NameIndex& index, std::string_view name, const NameLookup& forest) {
    const std::uint64_t hash = hashName(name);
    const std::size_t i = findSlot(index, name, hash);
    Segment* found = i == NO_SLOT ? nullptr : firstOfSlot(index, index.slots[i], name, forest);
    // The Segments that wait for room are compared one by one.
    for (Segment* s = index.unentered; s; s = nextSameName(s)) {
        ++index.lookupSteps;
        if (!equalsIgnoreCase(s->name, name) || !inForest(*forest.tour, s)) continue;
        if (!found || comesBefore(enterMark(s), enterMark(found))) found = s;
    }
    return found;
}
