#pragma once
// Segments by name, for segment.cpp: an index of the named Segments and
// the look-up that races it against a plain walk of the forest.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct Segment;
struct Tour;

// Named Segments by name, letter case ignored. Each slot of an open table
// (linear probing, at most half full, no slot left behind by a name that is
// gone) holds one name's Segments, linked both ways through nextSameName
// and previousSameName, so that entering, renaming and removing a Segment
// cost O(1) expected and a look-up never probes past names that are gone.
// A million names take two arrays rather than a million small allocations.
// A name held by one Segment is answered from the pre-order sequence in
// O(log n). A slot of a name shared by K Segments keeps the answer of its
// last look-up while the forest's layout count stands still, so that
// repeated look-ups cost O(1), not K comparisons each; the count moves only
// when a moved subtree holds Segments of shared names.
struct NameIndex {
    struct Slot {
        std::uint64_t hash = 0;
        Segment* head = nullptr;  // nullptr: a free slot
        Segment* first = nullptr; // the last answer, good while firstLayout is the layout
        std::uint64_t firstLayout = 0;
    };
    std::vector<Slot> slots;
    std::size_t usedCount = 0;
    bool failed = false; // storage ran out: look-ups walk the forest instead
};

// What a look-up reads of the forest besides the index.
struct NameLookup {
    Segment* roots = nullptr;
    Tour* tour = nullptr;
    // Changes whenever Segments of shared names may have changed their
    // order or reach other than by the moves that the index is told of
    // (leafMoving, leafMoved).
    std::uint64_t layout = 0;
};

// Enters the named s in its name's slot; on running out of storage marks
// the index failed instead.
void addSegmentName(NameIndex& index, Segment* s, const NameLookup& forest);
// Takes s out of its name's slot, before its name changes.
void removeSegmentName(NameIndex& index, Segment* s);
// Before and after s moves with a subtree in which no other Segment
// shares its name with others: then only the answer for s's own name can
// change. leafMoving gives the slot that leafMoved takes (NO_NAME_SLOT for
// none).
inline constexpr std::size_t NO_NAME_SLOT = static_cast<std::size_t>(-1);
[[nodiscard]] std::size_t leafMoving(NameIndex& index, Segment* s);
void leafMoved(NameIndex& index, std::size_t slot, Segment* s, const NameLookup& forest);
// The first Segment named name in the pre-order walk of the forest, found
// through an index that has not failed; nullptr when there is none.
[[nodiscard]] Segment* findIndexedSegment(NameIndex& index, std::string_view name,
                                          const NameLookup& forest);
