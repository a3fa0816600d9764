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
// (linear probing, no slot left behind by a name that is gone) holds one
// name's Segments, linked both ways through nextSameName and
// previousSameName, so that entering, renaming and removing a Segment
// cost O(1) expected and a look-up never probes past names that are gone.
// A million names take two arrays rather than a million small allocations.
// A name held by one Segment is answered from the pre-order sequence in
// O(log n). A slot of a name shared by K Segments keeps the answer of its
// last look-up until a move takes one of them along or the forest's layout
// count moves, so that repeated look-ups cost O(1), not K comparisons each.
//
// The table grows when it is half full. When storage runs out at a growth,
// the table stays as it is and takes names up to three quarters full; the
// names beyond wait in a list of their own, which every look-up compares as
// well, until a later growth succeeds and enters them.
struct NameIndex {
    struct Slot {
        std::uint64_t hash = 0;
        Segment* head = nullptr;  // nullptr: a free slot
        Segment* first = nullptr; // the last answer, good while firstLayout is the layout
        std::uint64_t firstLayout = 0;
    };
    std::vector<Slot> slots;
    std::size_t usedCount = 0;
    // Named Segments that the table had no room for, linked through
    // nextSameName and previousSameName.
    Segment* unentered = nullptr;
    std::size_t unenteredCount = 0;
    // After a growth failed: the named Segments there must be before the
    // next one is tried.
    std::size_t retryAt = 0;
    // Steps that look-ups took: Segments walked and compared (for tests).
    std::uint64_t lookupSteps = 0;
};

// What a look-up reads of the forest besides the index.
struct NameLookup {
    Segment* roots = nullptr;
    Tour* tour = nullptr;
    // Changes whenever Segments of shared names may have changed their
    // order or reach other than by the moves that the index is told of
    // (sharedMoving, sharedMoved).
    std::uint64_t layout = 0;
};

// Enters the named s in its name's slot, or in the list of the unentered
// when the table has no room and cannot grow.
void addSegmentName(NameIndex& index, Segment* s, const NameLookup& forest);
// Takes s out of the index, before its name changes.
void removeSegmentName(NameIndex& index, Segment* s);
// Before and after s, whose name other Segments share, moves (alone or
// with a subtree that holds it): before, a kept answer that is s is made
// old; after, s may come first. Moves of Segments of names held alone need
// no word.
void sharedMoving(NameIndex& index, Segment* s);
void sharedMoved(NameIndex& index, Segment* s, const NameLookup& forest);
// The first Segment named name in the pre-order walk of the forest;
// nullptr when there is none.
[[nodiscard]] Segment* findIndexedSegment(NameIndex& index, std::string_view name,
                                          const NameLookup& forest);
