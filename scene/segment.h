#pragma once
// The transform hierarchy. Every list is singly linked through nextSibling
// and grows at its head, so it runs newest first; the extra fields below the
// format's ones only make look-ups and unlinking cheap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// A Segment's name. A Segment starts without one, which reads "No Name"; a
// name that a statement gives is a record of its own, which holds the
// Segment's links in the name index too, so that the many Segments that are
// never named pay for neither.
class SegmentName {
  public:
    struct Record {
        Segment* nextSame = nullptr; // the other Segments of this name, both ways
        Segment* previousSame = nullptr;
        std::string text;
    };

    [[nodiscard]] std::string_view view() const noexcept {
        return record_ ? std::string_view(record_->text) : NO_NAME;
    }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    [[nodiscard]] std::size_t size() const noexcept { return view().size(); }
    [[nodiscard]] bool empty() const noexcept { return view().empty(); }
    [[nodiscard]] const char* data() const noexcept { return view().data(); }
    // Room for a name of n bytes, so that assign cannot fail; throws
    // std::bad_alloc as a string does, the name then as it was.
    void reserve(std::size_t n) {
        if (record_) return record_->text.reserve(n);
        auto made = std::make_unique<Record>();
        made->text.reserve(n > NO_NAME.size() ? n : NO_NAME.size());
        made->text.assign(NO_NAME);
        record_ = std::move(made);
    }
    void assign(std::string_view name) {
        reserve(name.size());
        record_->text.assign(name);
    }
    // The record of a name that a statement gave; only such a name is in
    // the name index.
    [[nodiscard]] Record& record() noexcept { return *record_; }

    friend bool operator==(const SegmentName& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    template <class Out>
    friend auto operator<<(Out& out, const SegmentName& name) -> decltype(out << NO_NAME) {
        return out << name.view();
    }

  private:
    std::unique_ptr<Record> record_;
};

// A Segment's local or world Matrix, held by reference: the many Segments
// that are placed alike (every object of one object statement, every root
// whose world Matrix is its local one) share one record, and the identity,
// which most of them keep, takes no record at all. Read through it as a
// Matrix; change it only through the functions of segment.cpp, which copy
// a shared record before they write.
struct SharedMatrix {
    Matrix matrix;
    std::uint32_t users = 0;      // the references that hold it
    SharedMatrix* next = nullptr; // link of the records given back to the Pool
};
inline constexpr Matrix IDENTITY_MATRIX{};

class MatrixRef {
  public:
    [[nodiscard]] const Matrix& get() const noexcept {
        return record_ ? record_->matrix : IDENTITY_MATRIX;
    }
    operator const Matrix&() const noexcept { return get(); }
    const Matrix* operator->() const noexcept { return &get(); }
    [[nodiscard]] SharedMatrix* record() const noexcept { return record_; }
    void point(SharedMatrix* record) noexcept { record_ = record; }

  private:
    SharedMatrix* record_ = nullptr; // nullptr: the identity
};

struct Segment {
    Shape* shape = nullptr;
    SurfaceMap* surfaceMap = nullptr;
    MatrixRef local;
    MatrixRef world;
    Segment* parent = nullptr;
    Segment* firstChild = nullptr; // newest child first
    Segment* nextSibling = nullptr;
    SegmentName name;
    // Its place in its Pool, by which its marks are numbered.
    std::uint32_t number = 0;
    std::uint8_t segmentFlags = SEGMENT_CHANGED;
    // Bookkeeping beside the lists, a bit each. The Segment before this
    // one in its list is not kept: the pre-order sequence tells it.
    bool inRootList : 1 = false;
    // Hung below a Segment of its own subtree: its parent's list holds it,
    // but the pre-order sequence does not (a loop that no root reaches).
    bool closesLoop : 1 = false;
    // Named, but waiting in the name index's list for a table with room.
    bool nameUnentered : 1 = false;
    // Other Segments share its name: its enter mark counts in sharedBelow.
    bool nameShared : 1 = false;
    // Its place in the pre-order sequence: where its subtree begins (its
    // enter mark) and where it ends (its leave mark), and for each mark the
    // count of marks of a shared name in its splay subtree (the enter
    // mark's in the low byte).
    std::uint16_t sharedBelow = 0;
    TourMark marks[2];
};
// Seven pointers and the name, then 32 bytes for the number, the bits, the
// counts and the marks: what every small object of a PLG file takes here.
static_assert(sizeof(Segment) == 96);

// Segments are never released, and each is found by its number: a Pool of
// chunks of one size.
inline constexpr std::size_t SEGMENT_CHUNK = 256;
using SegmentPool = Pool<Segment, SEGMENT_CHUNK>;

// The Segments of a scene: their storage, the name index and the pre-order
// sequence that look-ups race against.
struct SegmentState {
    SegmentPool pool;
    Pool<SharedMatrix> matrices;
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
    static_assert(MOVED_SHARED_MAX < SHARED_COUNT_MAX); // the marks count that far
    std::array<Segment*, MOVED_SHARED_MAX> movedShared{};
    std::array<Segment*, MOVED_SHARED_MAX> reopenedShared{};
    std::uint32_t movedSharedCount = 0;
    std::uint32_t reopenedSharedCount = 0;
    bool movedNoted = false; // movedShared holds the subtree of this move
};

// The links of a named Segment among the others of its name.
[[nodiscard]] inline Segment*& nextSameName(Segment* s) { return s->name.record().nextSame; }
[[nodiscard]] inline Segment*& previousSameName(Segment* s) {
    return s->name.record().previousSame;
}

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
// Sets s's local Matrix as a whole.
void setSegmentLocal(Segment* s, const Matrix& local);
// s takes the local Matrix of placed, which was placed by the same steps
// from the same start: one record serves both.
void shareSegmentLocal(Segment* s, const Segment* placed);
// The local or world Matrix of s to change in place: a record of its own,
// copied from the one it shared; nullptr when storage runs out.
[[nodiscard]] Matrix* ownLocal(Segment* s);
[[nodiscard]] Matrix* ownWorld(Segment* s);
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
