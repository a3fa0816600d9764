#include "scene/segmentOrder.h"

#include "scene/segment.h"

namespace {

std::uint32_t sharedBelow(const TourMark* x) { return x ? x->sharedBelow : 0; }

// Recounts x from its children.
void pull(TourMark* x) {
    x->sharedBelow = (x->shared ? 1u : 0u) + sharedBelow(x->left) + sharedBelow(x->right);
}

// Turns x above its parent, keeping the order of the marks.
void rotateUp(TourMark* x) {
    TourMark* const p = x->up;
    TourMark* const g = p->up;
    if (p->left == x) {
        p->left = x->right;
        if (x->right) x->right->up = p;
        x->right = p;
    } else {
        p->right = x->left;
        if (x->left) x->left->up = p;
        x->left = p;
    }
    p->up = x;
    x->up = g;
    if (g) (g->left == p ? g->left : g->right) = x;
    pull(p);
    pull(x);
}

// Makes x the root of its splay tree (iterative: a tree may be a million
// marks deep before it is first splayed).
void splay(TourMark* x) {
    while (TourMark* p = x->up) {
        if (TourMark* g = p->up) rotateUp((g->left == p) == (p->left == x) ? p : x);
        rotateUp(x);
    }
}

// The root of x's tree, made x: the walk up is paid for by the splay.
TourMark* rootOf(TourMark* x) {
    splay(x);
    return x;
}

// Joins two trees, every mark of a before every mark of b.
TourMark* join(TourMark* a, TourMark* b) {
    if (!a) return b;
    if (!b) return a;
    TourMark* last = a;
    while (last->right) last = last->right;
    splay(last);
    last->right = b;
    b->up = last;
    pull(last);
    return last;
}

// Cuts the marks after x off x's tree and returns their root; x is then
// the root of the rest.
TourMark* cutAfter(TourMark* x) {
    splay(x);
    TourMark* const after = x->right;
    if (after) {
        after->up = nullptr;
        x->right = nullptr;
        pull(x);
    }
    return after;
}

TourMark* cutBefore(TourMark* x) {
    splay(x);
    TourMark* const before = x->left;
    if (before) {
        before->up = nullptr;
        x->left = nullptr;
        pull(x);
    }
    return before;
}

} // namespace

void startTour(Tour& tour, Segment* s) {
    s->enter = EnterMark{};
    s->enter.owner = s;
    s->leave = TourMark{};
    s->enter.right = &s->leave;
    s->leave.up = &s->enter;
    ++tour.looseCount;
}

TourMark* cutFromTour(Tour& tour, Segment* s) {
    TourMark* const before = cutBefore(&s->enter);
    TourMark* const after = cutAfter(&s->leave);
    ++tour.looseCount;
    return join(before, after);
}

void putIntoTour(Tour& tour, TourMark* at, Segment* s) {
    TourMark* const after = cutAfter(at);
    join(join(at, rootOf(&s->enter)), after);
    --tour.looseCount;
}

Segment* tourOwner(TourMark* root) {
    TourMark* first = root;
    while (first->left) first = first->left;
    splay(first);
    return static_cast<EnterMark*>(first)->owner;
}

bool inOneTour(TourMark* a, TourMark* b) {
    if (a == b) return true;
    splay(a);
    TourMark* top = b;
    while (top->up) top = top->up;
    splay(b);
    return top == a;
}

bool comesBefore(TourMark* a, TourMark* b) {
    if (a == b) return false;
    splay(a);
    TourMark* below = b;
    while (below->up != a) below = below->up;
    const bool after = a->right == below;
    splay(b);
    return after;
}

bool inForest(Tour& tour, Segment* s) {
    return tour.looseCount == 0 || inOneTour(&s->enter, &tour.head);
}

void setNameShared(Segment* s, bool shared) {
    if (s->enter.shared == shared) return;
    splay(&s->enter);
    s->enter.shared = shared;
    pull(&s->enter);
}

std::uint32_t collectShared(TourMark* mark, Segment** out, std::uint32_t max) {
    TourMark* root = rootOf(mark);
    const std::uint32_t count = root->sharedBelow;
    if (count > max) return count;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Down to the i-th shared mark by the counts, then splayed up, so
        // that the walk down is paid for.
        TourMark* x = root;
        for (std::uint32_t k = i;;) {
            const std::uint32_t before = sharedBelow(x->left);
            if (k < before) {
                x = x->left;
                continue;
            }
            k -= before;
            if (x->shared && k-- == 0) break;
            x = x->right;
        }
        splay(x);
        root = x;
        out[i] = static_cast<EnterMark*>(x)->owner; // only Segments' enter marks are shared
    }
    return count;
}
