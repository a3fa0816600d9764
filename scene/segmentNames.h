#pragma once
// Segments by name, for segment.cpp: an index of the named Segments and
// the look-up that races it against a plain walk of the forest.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct Segment;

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
};

// Enters the named s at the head of its name's chain; on running out of
// storage marks the index failed instead.
void addSegmentName(NameIndex& index, Segment* s);
// Takes s out of its name's chain, before its name changes.
void removeSegmentName(NameIndex& index, Segment* s);

// What a look-up reads and marks of the forest besides the index.
struct NameLookup {
    Segment* roots = nullptr;
    bool unreachableFormed = false;    // some Segment with a parent may be out of reach
    std::uint64_t* nextWalk = nullptr; // the walk counter that walkMark is compared to
};
// The first Segment named name in the pre-order walk of the forest, found
// through an index that has not failed; nullptr when there is none.
[[nodiscard]] Segment* findIndexedSegment(const NameIndex& index, std::string_view name,
                                          const NameLookup& forest);
