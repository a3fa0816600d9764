#include "scene/segmentOrder.h"

#include "scene/sceneState.h"
#include "scene/segment.h"

namespace {

// The marks of the scene bound to the thread, by number.
class Marks {
  public:
    // No Segment is made while the marks are at work, so the chunks stay.
    Marks() : chunks_(scene().segments.pool.chunks.data()), tour_(scene().segments.tour) {}
    [[nodiscard]] TourMark& operator[](MarkRef m) const {
        if (m == TOUR_HEAD) return tour_.head;
        return segment(m >> 1)->marks[m & 1];
    }
    // The Segment of a mark, enter or leave; none for the head.
    [[nodiscard]] Segment* owner(MarkRef m) const {
        return m == TOUR_HEAD ? nullptr : segment(m >> 1);
    }
    // The count of m's splay subtree; 0 for none.
    [[nodiscard]] std::uint32_t sharedBelow(MarkRef m) const {
        if (m == NO_MARK) return 0;
        if (m == TOUR_HEAD) return tour_.headSharedBelow;
        return (segment(m >> 1)->sharedBelow >> countShift(m)) & SHARED_COUNT_MAX;
    }
    // Whether m stands for a Segment of a shared name: only enter marks do.
    [[nodiscard]] bool shared(MarkRef m) const {
        return m != TOUR_HEAD && (m & 1) == 0 && segment(m >> 1)->nameShared;
    }

    // Recounts x from its children. While no Segment's name is shared,
    // every count is 0 and stays 0 as the marks turn.
    void pull(MarkRef x) const {
        if (tour_.sharedCount == 0) return;
        const TourMark& mark = (*this)[x];
        std::uint32_t sum = sharedBelow(mark.left) + sharedBelow(mark.right);
        if (x == TOUR_HEAD) {
            tour_.headSharedBelow = held(sum);
            return;
        }
        Segment* const s = segment(x >> 1);
        if ((x & 1) == 0 && s->nameShared) ++sum;
        const std::uint32_t shift = countShift(x);
        const std::uint32_t kept = s->sharedBelow & ~(std::uint32_t{SHARED_COUNT_MAX} << shift);
        s->sharedBelow = static_cast<std::uint16_t>(kept | held(sum) << shift);
    }

    // Turns x above its parent, keeping the order of the marks.
    void rotateUp(MarkRef x) const {
        TourMark& mx = (*this)[x];
        const MarkRef p = mx.up;
        TourMark& mp = (*this)[p];
        const MarkRef g = mp.up;
        if (mp.left == x) {
            mp.left = mx.right;
            if (mx.right != NO_MARK) (*this)[mx.right].up = p;
            mx.right = p;
        } else {
            mp.right = mx.left;
            if (mx.left != NO_MARK) (*this)[mx.left].up = p;
            mx.left = p;
        }
        mp.up = x;
        mx.up = g;
        if (g != NO_MARK) {
            TourMark& mg = (*this)[g];
            (mg.left == p ? mg.left : mg.right) = x;
        }
        pull(p);
        pull(x);
    }

    // Makes x the root of its splay tree (iterative: a tree may be a
    // million marks deep before it is first splayed).
    void splay(MarkRef x) const {
        for (MarkRef p = (*this)[x].up; p != NO_MARK; p = (*this)[x].up) {
            const MarkRef g = (*this)[p].up;
            if (g != NO_MARK) rotateUp(((*this)[g].left == p) == ((*this)[p].left == x) ? p : x);
            rotateUp(x);
        }
    }

    // The root of x's tree, made x: the walk up is paid for by the splay.
    MarkRef rootOf(MarkRef x) const {
        splay(x);
        return x;
    }

    // Joins two trees, every mark of a before every mark of b.
    MarkRef join(MarkRef a, MarkRef b) const {
        if (a == NO_MARK) return b;
        if (b == NO_MARK) return a;
        MarkRef last = a;
        while ((*this)[last].right != NO_MARK) last = (*this)[last].right;
        splay(last);
        (*this)[last].right = b;
        (*this)[b].up = last;
        pull(last);
        return last;
    }

    // Cuts the marks after x off x's tree and returns their root; x is then
    // the root of the rest.
    MarkRef cutAfter(MarkRef x) const {
        splay(x);
        TourMark& mx = (*this)[x];
        const MarkRef after = mx.right;
        if (after != NO_MARK) {
            (*this)[after].up = NO_MARK;
            mx.right = NO_MARK;
            pull(x);
        }
        return after;
    }

    MarkRef cutBefore(MarkRef x) const {
        splay(x);
        TourMark& mx = (*this)[x];
        const MarkRef before = mx.left;
        if (before != NO_MARK) {
            (*this)[before].up = NO_MARK;
            mx.left = NO_MARK;
            pull(x);
        }
        return before;
    }

  private:
    // The Segment numbered n: SegmentPool::at, with the chunks at hand.
    [[nodiscard]] Segment* segment(MarkRef n) const {
        return chunks_[n / SEGMENT_CHUNK].records + n % SEGMENT_CHUNK;
    }
    // Where the count of a Segment's mark m lies in Segment::sharedBelow.
    [[nodiscard]] static std::uint32_t countShift(MarkRef m) { return (m & 1) * 8; }
    [[nodiscard]] static std::uint32_t held(std::uint32_t count) {
        return count < SHARED_COUNT_MAX ? count : SHARED_COUNT_MAX;
    }

    const SegmentPool::Chunk* chunks_;
    Tour& tour_;
};

} // namespace

MarkRef enterMark(const Segment* s) { return s->number * 2; }
MarkRef leaveMark(const Segment* s) { return s->number * 2 + 1; }
Segment* markSegment(MarkRef mark) { return Marks().owner(mark); }

void startTour(Tour& tour, Segment* s) {
    s->marks[0] = TourMark{};
    s->marks[1] = TourMark{};
    s->sharedBelow = s->nameShared ? 1 : 0;
    s->marks[0].right = leaveMark(s);
    s->marks[1].up = enterMark(s);
    ++tour.looseCount;
}

MarkRef cutFromTour(Tour& tour, Segment* s) {
    const Marks marks;
    const MarkRef before = marks.cutBefore(enterMark(s));
    const MarkRef after = marks.cutAfter(leaveMark(s));
    ++tour.looseCount;
    return marks.join(before, after);
}

void putIntoTour(Tour& tour, MarkRef at, Segment* s) {
    const Marks marks;
    const MarkRef after = marks.cutAfter(at);
    marks.join(marks.join(at, marks.rootOf(enterMark(s))), after);
    --tour.looseCount;
}

MarkRef markBefore(MarkRef mark) {
    const Marks marks;
    marks.splay(mark);
    MarkRef x = marks[mark].left;
    if (x == NO_MARK) return NO_MARK;
    while (marks[x].right != NO_MARK) x = marks[x].right;
    marks.splay(x);
    return x;
}

Segment* tourOwner(MarkRef root) {
    const Marks marks;
    MarkRef first = root;
    while (marks[first].left != NO_MARK) first = marks[first].left;
    marks.splay(first);
    return marks.owner(first);
}

bool inOneTour(MarkRef a, MarkRef b) {
    if (a == b) return true;
    const Marks marks;
    marks.splay(a);
    MarkRef top = b;
    while (marks[top].up != NO_MARK) top = marks[top].up;
    marks.splay(b);
    return top == a;
}

bool comesBefore(MarkRef a, MarkRef b) {
    if (a == b) return false;
    const Marks marks;
    marks.splay(a);
    MarkRef below = b;
    while (marks[below].up != a) below = marks[below].up;
    const bool after = marks[a].right == below;
    marks.splay(b);
    return after;
}

bool inForest(Tour& tour, Segment* s) {
    return tour.looseCount == 0 || inOneTour(enterMark(s), TOUR_HEAD);
}

void setNameShared(Segment* s, bool shared) {
    if (s->nameShared == shared) return;
    const Marks marks;
    Tour& tour = scene().segments.tour;
    marks.splay(enterMark(s));
    s->nameShared = shared;
    // Counted before the first one's recount and after the last one's: the
    // counts are kept while any name is shared.
    if (shared) ++tour.sharedCount;
    marks.pull(enterMark(s));
    if (!shared) --tour.sharedCount;
}

std::uint32_t collectShared(MarkRef mark, Segment** out, std::uint32_t max) {
    const Marks marks;
    MarkRef root = marks.rootOf(mark);
    const std::uint32_t count = marks.sharedBelow(root);
    if (count > max) return count;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Down to the i-th shared mark by the counts, then splayed up, so
        // that the walk down is paid for.
        MarkRef x = root;
        for (std::uint32_t k = i;;) {
            const std::uint32_t before = marks.sharedBelow(marks[x].left);
            if (k < before) {
                x = marks[x].left;
                continue;
            }
            k -= before;
            if (marks.shared(x) && k-- == 0) break;
            x = marks[x].right;
        }
        marks.splay(x);
        root = x;
        out[i] = marks.owner(x); // only Segments' enter marks are shared
    }
    return count;
}
