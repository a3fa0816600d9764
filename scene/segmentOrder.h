#pragma once
// The pre-order of the Segment forest as one sequence, for segment.cpp and
// segmentNames.cpp: each Segment is two marks, one where its subtree begins
// and one where it ends, so that every subtree is one stretch of the
// sequence. Moving a subtree (attach, detach, a new root) cuts its stretch
// out and puts it in again elsewhere; a Segment that hangs out of reach (in
// a loop, or in no list) keeps its stretch as a sequence of its own.
//
// The sequence is held in a splay tree of the marks, ordered by position.
// Cutting and putting in a stretch, telling whether two marks are in one
// sequence and which of two comes first each cost O(log n) amortized for n
// Segments, where walking the lists would cost the depth of the hierarchy
// or the size of the forest.
#include <cstddef>
#include <cstdint>

struct Segment;

// A mark, by number: 2n where the subtree of Segment number n begins (its
// Pool's n-th record), 2n + 1 where it ends. 32 bits where a pointer takes
// 64: two marks of three links each stand in every Segment.
using MarkRef = std::uint32_t;
inline constexpr MarkRef NO_MARK = 0xFFFFFFFF;
inline constexpr MarkRef TOUR_HEAD = 0xFFFFFFFE; // stands before every root
// Segments that the marks can number.
inline constexpr std::size_t MAX_TOUR_SEGMENTS = 0x7FFFFFFE;

// A mark's links in the splay tree. Beside them each mark counts the marks
// of its splay subtree that stand for a Segment whose name other Segments
// share (Segment::sharedBelow, Segment::nameShared), so that a cut stretch
// tells at once whether it holds any. A count holds at SHARED_COUNT_MAX,
// which stands for that many or more: the sum of counts so held is held
// too, and every smaller count is exact.
struct TourMark {
    MarkRef left = NO_MARK;  // earlier marks of the splay tree
    MarkRef right = NO_MARK; // later marks
    MarkRef up = NO_MARK;
};
inline constexpr std::uint8_t SHARED_COUNT_MAX = 0xFF;

struct Tour {
    // The mark TOUR_HEAD: the whole forest is the sequence that holds it,
    // and a new root goes right after it.
    TourMark head;
    std::uint32_t headSharedBelow = 0;
    // How many Segments have a name that others share.
    std::size_t sharedCount = 0;
    // How many Segments hold a sequence of their own; while none does,
    // every Segment is in reach.
    std::size_t looseCount = 0;
};

// The marks of Segment s; the first mark of every sequence is an enter
// mark, so a sequence tells whose subtree it is.
[[nodiscard]] MarkRef enterMark(const Segment* s);
[[nodiscard]] MarkRef leaveMark(const Segment* s);
// The Segment that mark stands for; none for the head.
[[nodiscard]] Segment* markSegment(MarkRef mark);

// The functions below work on the marks of the scene bound to the thread.
// Gives a new Segment's marks a sequence of their own.
void startTour(Tour& tour, Segment* s);
// Cuts s's stretch out of the sequence that holds it; s then holds a
// sequence of its own. Returns the root of what is left of the other one,
// NO_MARK when nothing is.
MarkRef cutFromTour(Tour& tour, Segment* s);
// Puts the sequence of its own that s holds right after the mark at.
void putIntoTour(Tour& tour, MarkRef at, Segment* s);
// The mark right before mark in its sequence; NO_MARK when mark is first.
[[nodiscard]] MarkRef markBefore(MarkRef mark);
// The Segment whose subtree the sequence of root is; none for the forest.
[[nodiscard]] Segment* tourOwner(MarkRef root);
[[nodiscard]] bool inOneTour(MarkRef a, MarkRef b);
// True when a comes before b; both must be in one sequence.
[[nodiscard]] bool comesBefore(MarkRef a, MarkRef b);
// True when s is reached from the roots.
[[nodiscard]] bool inForest(Tour& tour, Segment* s);
// Marks whether other Segments share s's name.
void setNameShared(Segment* s, bool shared);
// The Segments whose name others share in the sequence that holds mark,
// in its order: when there are at most max of them (max below
// SHARED_COUNT_MAX), all go into out. Returns how many there are, or a
// number above max when there are more. Each costs O(log n) amortized.
[[nodiscard]] std::uint32_t collectShared(MarkRef mark, Segment** out, std::uint32_t max);
