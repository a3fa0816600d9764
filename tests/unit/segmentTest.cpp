// The Segment hierarchy: list orders, attach and detach, look-up by name,
// world transforms, loops and scale.
#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/text.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

using SegmentTest = CleanState;

Segment* roots() { return scene().world.rootSegments; }

// The Segments of one list, from its head.
std::vector<Segment*> listFrom(Segment* first) {
    std::vector<Segment*> out;
    for (Segment* s = first; s; s = s->nextSibling) out.push_back(s);
    return out;
}

std::vector<Segment*> preOrder() {
    std::vector<Segment*> out;
    walkSegments(roots(), [&](Segment* s) {
        out.push_back(s);
        return 0;
    });
    return out;
}

Segment* named(std::string_view name) {
    Segment* s = createSegment(nullptr);
    setSegmentName(s, name);
    return s;
}

bool changed(const Segment* s) { return (s->segmentFlags & SEGMENT_CHANGED) != 0; }

} // namespace

TEST_F(SegmentTest, NewSegmentIsAnUnnamedRootAtTheHead) {
    Segment* first = createSegment(nullptr);
    Segment* second = createSegment(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(listFrom(roots()), (std::vector<Segment*>{second, first}));
    EXPECT_TRUE(isIdentity(second->local));
    EXPECT_TRUE(isIdentity(second->world));
    EXPECT_EQ(second->name, "No Name");
    EXPECT_EQ(second->parent, nullptr);
    EXPECT_EQ(second->firstChild, nullptr);
    EXPECT_EQ(second->shape, nullptr);
    EXPECT_EQ(second->surfaceMap, nullptr);
    EXPECT_TRUE(changed(second));
}

TEST_F(SegmentTest, CreateSegmentFailsWhenStorageRunsOut) {
    Segment* before = createSegment(nullptr);
    scene().budget.remaining = 0;
    EXPECT_EQ(createSegment(nullptr), nullptr);
    EXPECT_EQ(listFrom(roots()), std::vector<Segment*>{before});
}

TEST_F(SegmentTest, ChildrenAndRootsRunNewestFirst) {
    Segment* p = createSegment(nullptr);
    Segment* a = createSegment(nullptr);
    Segment* b = createSegment(nullptr);
    EXPECT_EQ(attachSegment(a, p), nullptr);
    EXPECT_EQ(attachSegment(b, p), nullptr);
    EXPECT_EQ(listFrom(p->firstChild), (std::vector<Segment*>{b, a}));
    EXPECT_EQ(a->parent, p);
    EXPECT_EQ(listFrom(roots()), std::vector<Segment*>{p});

    EXPECT_EQ(detachSegment(a), p);
    EXPECT_EQ(listFrom(p->firstChild), std::vector<Segment*>{b});
    EXPECT_EQ(listFrom(roots()), (std::vector<Segment*>{a, p}));
    EXPECT_EQ(a->parent, nullptr);

    // Moving a child to another parent returns the one it had.
    Segment* q = createSegment(nullptr);
    EXPECT_EQ(attachSegment(b, q), p);
    EXPECT_EQ(p->firstChild, nullptr);
    EXPECT_EQ(listFrom(q->firstChild), std::vector<Segment*>{b});
    EXPECT_EQ(listFrom(roots()), (std::vector<Segment*>{q, a, p}));
}

TEST_F(SegmentTest, DetachingAnyChildKeepsTheOthersInOrder) {
    for (std::size_t position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        startAfresh();
        Segment* p = createSegment(nullptr);
        std::array<Segment*, 4> c{};
        for (Segment*& child : c) {
            child = createSegment(nullptr);
            (void)attachSegment(child, p);
        }
        // Children newest first: c[3], c[2], c[1], c[0].
        std::vector<Segment*> expected{c[3], c[2], c[1], c[0]};
        Segment* gone = expected[position];
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(position));
        EXPECT_EQ(detachSegment(gone), p);
        EXPECT_EQ(listFrom(p->firstChild), expected);
        EXPECT_EQ(roots(), gone);
        EXPECT_EQ(listFrom(roots()), (std::vector<Segment*>{gone, p}));
    }
}

TEST_F(SegmentTest, AttachingWhileReadingLosesAnEarlierPlacement) {
    Segment* p = createSegment(nullptr);
    setSegmentPosition(p, 100, 200, 300);
    Segment* before = createSegment(nullptr);
    setSegmentPosition(before, 1, 2, 3);
    rotateSegment(before, 30, 1);
    (void)attachSegment(before, p);
    EXPECT_TRUE(isIdentity(before->local));
    EXPECT_TRUE(changed(before));

    Segment* after = createSegment(nullptr);
    (void)attachSegment(after, p);
    setSegmentPosition(after, 1, 2, 3);
    EXPECT_EQ(after->local->translation.x, 1.0f);
    EXPECT_EQ(after->local->translation.y, 2.0f);
    EXPECT_EQ(after->local->translation.z, 3.0f);
}

TEST_F(SegmentTest, AttachKeepsTheWorldPoseOfTheLastUpdate) {
    Segment* p = createSegment(nullptr);
    rotateSegment(p, 90, 2);
    setSegmentPosition(p, 5, 0, 0);
    Segment* s = createSegment(nullptr);
    setSegmentPosition(s, 5, 10, 0);
    updateSegments(roots());
    (void)attachSegment(s, p);
    // p maps (10, 0, 0) to (5, 10, 0): Z 90 turns X towards Y.
    EXPECT_NEAR(s->local->translation.x, 10, 1e-5);
    EXPECT_NEAR(s->local->translation.y, 0, 1e-5);
    updateSegments(roots());
    EXPECT_NEAR(s->world->translation.x, 5, 1e-5);
    EXPECT_NEAR(s->world->translation.y, 10, 1e-5);
}

TEST_F(SegmentTest, DetachWhileReadingResetsLocalAndClearsChanged) {
    Segment* p = createSegment(nullptr);
    Segment* c = createSegment(nullptr);
    (void)attachSegment(c, p);
    setSegmentPosition(c, 1, 2, 3);
    rotateSegment(c, 45, 0);
    EXPECT_EQ(detachSegment(c), p);
    EXPECT_TRUE(isIdentity(c->local));
    EXPECT_FALSE(changed(c));
    updateSegments(roots());
    EXPECT_TRUE(isIdentity(c->world));
}

TEST_F(SegmentTest, DetachOfARootAndAttachToNoneChangeNothing) {
    Segment* p = createSegment(nullptr);
    Segment* c = createSegment(nullptr);
    Segment* r = createSegment(nullptr);
    (void)attachSegment(c, p);
    setSegmentPosition(c, 1, 2, 3);
    setSegmentPosition(r, 4, 5, 6);
    updateSegments(roots());
    setSegmentPosition(r, 4, 5, 6); // changed again
    const std::vector<Segment*> rootsBefore = listFrom(roots());

    EXPECT_EQ(detachSegment(r), nullptr);
    EXPECT_EQ(attachSegment(c, nullptr), p);
    EXPECT_EQ(attachSegment(r, nullptr), nullptr);
    EXPECT_EQ(listFrom(roots()), rootsBefore);
    EXPECT_EQ(listFrom(p->firstChild), std::vector<Segment*>{c});
    EXPECT_EQ(c->local->translation.x, 1.0f);
    EXPECT_EQ(r->local->translation.z, 6.0f);
    EXPECT_TRUE(changed(r));
    EXPECT_FALSE(changed(c));

    // None is ignored everywhere.
    EXPECT_EQ(attachSegment(nullptr, p), nullptr);
    EXPECT_EQ(detachSegment(nullptr), nullptr);
    setSegmentPosition(nullptr, 1, 1, 1);
    rotateSegment(nullptr, 1, 0);
    resetSegmentRotation(nullptr);
    addRootSegment(nullptr);
    removeRootSegment(nullptr);
    EXPECT_EQ(listFrom(roots()), rootsBefore);
}

TEST_F(SegmentTest, RotationsArePreMultipliedAboutTheParentAxes) {
    Segment* s = createSegment(nullptr);
    setSegmentPosition(s, 7, 8, 9);
    rotateSegment(s, 90, 0);
    rotateSegment(s, 90, 2);
    // X 90 takes Y to Z, which the later Z 90 leaves in place.
    const Vector y = transformPoint(s->local, Vector{0, 1, 0});
    EXPECT_NEAR(y.x, 7, 1e-5);
    EXPECT_NEAR(y.y, 8, 1e-5);
    EXPECT_NEAR(y.z, 10, 1e-5);
    resetSegmentRotation(s);
    EXPECT_EQ(s->local->rotation[4], 1.0f);
    EXPECT_EQ(s->local->rotation[5], 0.0f);
    EXPECT_EQ(s->local->translation.x, 7.0f);
}

TEST_F(SegmentTest, FindSegmentTakesTheFirstInPreOrderIgnoringCase) {
    // Two roots, each with a child named arm: the newer root's child wins.
    Segment* olderRoot = named("body");
    Segment* olderArm = named("arm");
    (void)attachSegment(olderArm, olderRoot);
    Segment* newerRoot = named("body");
    Segment* newerArm = named("Arm");
    (void)attachSegment(newerArm, newerRoot);
    EXPECT_EQ(findSegment("arm"), newerArm);
    EXPECT_EQ(findSegment("ARM"), newerArm);
    EXPECT_EQ(findSegment("body"), newerRoot);
    EXPECT_EQ(findSegment("arms"), nullptr);
    EXPECT_EQ(findSegment("ar"), nullptr);

    // A grandchild of the newest child comes before an older child, however deep.
    Segment* knee = named("knee");
    (void)attachSegment(knee, newerRoot);
    Segment* leg = named("leg");
    (void)attachSegment(leg, newerRoot);
    Segment* deepKnee = named("KNEE");
    (void)attachSegment(deepKnee, leg);
    EXPECT_EQ(findSegment("knee"), deepKnee);

    // An ancestor comes before its descendant.
    setSegmentName(leg, "knee");
    EXPECT_EQ(findSegment("Knee"), leg);

    // A renamed Segment is found by its new name only.
    setSegmentName(newerArm, "hand");
    EXPECT_EQ(findSegment("arm"), olderArm);
    EXPECT_EQ(findSegment("HAND"), newerArm);

    // Only A to Z fold: other bytes must match exactly.
    Segment* umlaut = named("\xc4rm");
    EXPECT_EQ(findSegment("\xc4RM"), umlaut);
    EXPECT_EQ(findSegment("\xe4rm"), nullptr);
}

TEST_F(SegmentTest, UnnamedSegmentsAreFoundAsNoName) {
    Segment* older = createSegment(nullptr);
    Segment* newer = named("top");
    EXPECT_EQ(findSegment("No Name"), older);
    EXPECT_EQ(findSegment("NO NAME"), older);
    Segment* child = createSegment(nullptr);
    (void)attachSegment(child, newer);
    EXPECT_EQ(findSegment("no name"), child);
    EXPECT_EQ(findSegment(""), nullptr);
}

TEST_F(SegmentTest, UpdateComposesTheLocalMatricesFromTheRoot) {
    Segment* root = createSegment(nullptr);
    Segment* child = createSegment(nullptr);
    (void)attachSegment(child, root);
    rotateSegment(root, 90, 1);
    setSegmentPosition(root, 5, 0, 0);
    setSegmentPosition(child, 0, 0, 10);
    updateSegments(roots());
    // The Y rotation turns Z towards X: (5 + 10, 0, about 0).
    EXPECT_NEAR(child->world->translation.x, 15, 1e-5);
    EXPECT_NEAR(child->world->translation.y, 0, 1e-5);
    EXPECT_NEAR(child->world->translation.z, 0, 1e-5);
    EXPECT_FALSE(changed(root));
    EXPECT_FALSE(changed(child));
}

TEST_F(SegmentTest, UpdateReachesEveryBranchAndForcesChangedSubtrees) {
    // r1 -> {a -> {b -> {leaf}}, c}, r2 -> {d}; each moved along x by its weight.
    Segment* r1 = createSegment(nullptr);
    Segment* a = createSegment(nullptr);
    Segment* b = createSegment(nullptr);
    Segment* leaf = createSegment(nullptr);
    Segment* c = createSegment(nullptr);
    Segment* r2 = createSegment(nullptr);
    Segment* d = createSegment(nullptr);
    (void)attachSegment(a, r1);
    (void)attachSegment(b, a);
    (void)attachSegment(leaf, b);
    (void)attachSegment(c, r1);
    (void)attachSegment(d, r2);
    setSegmentPosition(r1, 1, 0, 0);
    setSegmentPosition(a, 10, 0, 0);
    setSegmentPosition(b, 100, 0, 0);
    setSegmentPosition(leaf, 1000, 0, 0);
    setSegmentPosition(c, 10000, 0, 0);
    setSegmentPosition(r2, 0, 1, 0);
    setSegmentPosition(d, 0, 10, 0);
    updateSegments(roots());
    EXPECT_EQ(leaf->world->translation.x, 1111.0f);
    EXPECT_EQ(c->world->translation.x, 10001.0f);
    EXPECT_EQ(d->world->translation.y, 11.0f);
    for (Segment* s : preOrder()) EXPECT_EQ(s->segmentFlags, 0) << s;

    // A changed middle Segment forces its subtree, and only the changed
    // paths are recomputed.
    setSegmentPosition(a, 20, 0, 0);
    ownWorld(c)->translation.x = -1; // not changed: must be left as it is
    updateSegments(roots());
    EXPECT_EQ(b->world->translation.x, 121.0f);
    EXPECT_EQ(leaf->world->translation.x, 1121.0f);
    EXPECT_EQ(c->world->translation.x, -1.0f);
    EXPECT_EQ(d->world->translation.y, 11.0f);
    for (Segment* s : preOrder()) EXPECT_EQ(s->segmentFlags, 0) << s;
}

TEST_F(SegmentTest, AttachingBelowItselfLeavesTheLoopUnreachable) {
    Segment* self = named("self");
    (void)attachSegment(self, self);
    EXPECT_EQ(findSegment("self"), nullptr);
    EXPECT_EQ(roots(), nullptr);

    Segment* top = named("top");
    Segment* mid = named("mid");
    Segment* low = named("low");
    Segment* other = named("other");
    (void)attachSegment(mid, top);
    (void)attachSegment(low, mid);
    EXPECT_EQ(attachSegment(top, low), nullptr);
    for (const char* name : {"top", "mid", "low", "self"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(findSegment(name), nullptr);
        EXPECT_EQ(findSegmentByWalk(name), nullptr);
    }
    EXPECT_EQ(preOrder(), std::vector<Segment*>{other});
    setSegmentPosition(mid, 1, 1, 1);
    updateSegments(roots()); // returns: the loop is not visited
    EXPECT_TRUE(isIdentity(mid->world));

    // Detaching a member of the loop brings the loop back as its subtree.
    EXPECT_EQ(detachSegment(mid), top);
    EXPECT_EQ(findSegment("mid"), mid);
    EXPECT_EQ(findSegment("low"), low);
    EXPECT_EQ(findSegment("top"), top);
    EXPECT_EQ(preOrder(), (std::vector<Segment*>{mid, low, top, other}));
}

TEST_F(SegmentTest, RemovedRootIsInNoListAndNotFound) {
    Segment* gone = named("gone");
    Segment* child = named("child");
    (void)attachSegment(child, gone);
    Segment* kept = named("kept");
    removeRootSegment(gone);
    EXPECT_EQ(listFrom(roots()), std::vector<Segment*>{kept});
    EXPECT_EQ(gone->nextSibling, nullptr);
    EXPECT_EQ(findSegment("gone"), nullptr);
    EXPECT_EQ(findSegment("child"), nullptr);
    addRootSegment(gone);
    EXPECT_EQ(listFrom(roots()), (std::vector<Segment*>{gone, kept}));
    EXPECT_EQ(findSegment("child"), child);
}

// Loops and their breaking, checked by hand and against the plain walk: a
// detached member of a loop brings the whole loop back as its subtree, with
// the Segment that closed the loop in its place among its parent's children.
TEST_F(SegmentTest, LookUpsFollowLoopsAsTheyFormAndBreak) {
    const std::array<std::string_view, 4> names{"x", "y", "z", "w"};
    auto agree = [&] {
        for (std::string_view name : names)
            EXPECT_EQ(findSegment(name), findSegmentByWalk(name)) << name;
    };
    // a -> b -> c -> d, then a hung below c: a loop a -> b -> c -> a.
    Segment* old = named("x");
    Segment* a = named("y");
    Segment* b = named("z");
    Segment* c = named("w");
    Segment* d = named("x");
    (void)attachSegment(b, a);
    (void)attachSegment(c, b);
    (void)attachSegment(d, c);
    EXPECT_EQ(findSegment("x"), d);
    EXPECT_EQ(attachSegment(a, c), nullptr);
    EXPECT_EQ(findSegment("x"), old);
    EXPECT_EQ(findSegment("y"), nullptr);
    EXPECT_EQ(findSegment("z"), nullptr);
    agree();
    // A Segment hung below a member of the loop is out of reach too.
    Segment* e = named("y");
    (void)attachSegment(e, c);
    EXPECT_EQ(findSegment("y"), nullptr);
    EXPECT_EQ(listFrom(c->firstChild), (std::vector<Segment*>{e, a, d}));
    // Detaching b, a member of the loop: b -> c -> {e, a, d}.
    EXPECT_EQ(detachSegment(b), a);
    EXPECT_EQ(preOrder(), (std::vector<Segment*>{b, c, e, a, d, old}));
    EXPECT_EQ(findSegment("y"), e);
    EXPECT_EQ(findSegment("x"), d);
    EXPECT_EQ(findSegment("w"), c);
    agree();
    setSegmentName(e, "w");
    EXPECT_EQ(findSegment("y"), a);
    agree();

    // A Segment hanging off a loop, not in it, comes back alone.
    (void)attachSegment(b, d); // b -> c -> {e, a, d} -> b
    EXPECT_EQ(preOrder(), std::vector<Segment*>{old});
    EXPECT_EQ(detachSegment(e), c);
    EXPECT_EQ(preOrder(), (std::vector<Segment*>{e, old}));
    EXPECT_EQ(findSegment("w"), e);
    agree();
    // The Segment that closed the loop, hung elsewhere, takes the loop along.
    EXPECT_EQ(attachSegment(b, old), d);
    EXPECT_EQ(preOrder(), (std::vector<Segment*>{e, old, b, c, a, d}));
    EXPECT_EQ(findSegment("x"), old);
    EXPECT_EQ(findSegment("z"), b);
    agree();
    // A root taken out of every list, with its loop, and put back.
    (void)attachSegment(old, d); // old -> b -> c -> {a, d} -> old
    removeRootSegment(c);        // c -> {a, d} -> old -> b, in no list
    EXPECT_EQ(preOrder(), std::vector<Segment*>{e});
    EXPECT_EQ(findSegment("x"), nullptr);
    agree();
    addRootSegment(c);
    EXPECT_EQ(preOrder(), (std::vector<Segment*>{c, a, d, old, b, e}));
    EXPECT_EQ(findSegment("x"), d);
    agree();
}

TEST_F(SegmentTest, LookUpsAfterALoopOfOneFindAChainByName) {
    Segment* z = named("z");
    (void)attachSegment(z, z);
    EXPECT_EQ(findSegment("z"), nullptr);
    // Each link named as the parent of the next, as segment statements make it.
    std::vector<Segment*> chain{named("s0")};
    for (int k = 1; k < 200; ++k) {
        Segment* parent = findSegment("s" + std::to_string(k - 1));
        ASSERT_EQ(parent, chain.back()) << k;
        Segment* s = createSegment(nullptr);
        (void)attachSegment(s, parent);
        setSegmentName(s, "s" + std::to_string(k));
        chain.push_back(s);
    }
    EXPECT_EQ(findSegment("S199"), chain.back());
    EXPECT_EQ(findSegment("z"), nullptr);
    // The chain's root hung below the loop: all of it out of reach.
    (void)attachSegment(chain.front(), z);
    EXPECT_EQ(findSegment("s5"), nullptr);
    EXPECT_EQ(detachSegment(z), z);
    EXPECT_EQ(findSegment("s5"), chain[5]);
    EXPECT_EQ(findSegment("z"), z);
}

// Many Segments of one name below a chain, more roots made later: the first
// in pre-order is the newest child of the highest Segment that has any.
TEST_F(SegmentTest, SharedNamesBelowAChainComeInPreOrder) {
    std::vector<Segment*> chain{named("c0")};
    for (int k = 1; k < 20; ++k) {
        Segment* s = named("c" + std::to_string(k));
        (void)attachSegment(s, chain.back());
        chain.push_back(s);
    }
    std::vector<Segment*> deep, middle;
    for (int k = 0; k < 5; ++k) {
        deep.push_back(named("x"));
        (void)attachSegment(deep.back(), chain[19]);
    }
    EXPECT_EQ(findSegment("X"), deep[4]);
    for (int k = 0; k < 3; ++k) {
        middle.push_back(named("x"));
        (void)attachSegment(middle.back(), chain[8]);
    }
    for (int k = 0; k < 50; ++k) (void)createSegment(nullptr);
    EXPECT_EQ(findSegment("x"), middle[2]);
    // Renamed away, the next one; renamed back, it again.
    setSegmentName(middle[2], "y");
    EXPECT_EQ(findSegment("x"), middle[1]);
    setSegmentName(middle[2], "x");
    EXPECT_EQ(findSegment("x"), middle[2]);
    // Moved below a Segment deeper than the others: the next one.
    (void)attachSegment(middle[2], deep[0]);
    EXPECT_EQ(findSegment("x"), middle[1]);
    // The lower part of the chain made a root: now before c8 and its x.
    EXPECT_EQ(detachSegment(chain[9]), chain[8]);
    EXPECT_EQ(findSegment("x"), deep[4]);
    EXPECT_EQ(findSegment("c9"), chain[9]);
    // Hung below one of its own x: out of reach, and c8's x first again.
    (void)attachSegment(chain[9], deep[3]);
    EXPECT_EQ(findSegment("x"), middle[1]);
    EXPECT_EQ(findSegment("c19"), nullptr);
    // A new root of that name comes first of all.
    Segment* root = named("X");
    EXPECT_EQ(findSegment("x"), root);
    EXPECT_EQ(findSegment("x"), findSegmentByWalk("x"));
}

TEST_F(SegmentTest, RenamingKeepsTheIndexInStep) {
    Segment* older = named("arm");
    Segment* s = named("arm");
    // The same name again, in another case: found, and the new spelling kept.
    for (int k = 0; k < 1000; ++k) setSegmentName(s, k % 2 ? "ARM" : "arm");
    setSegmentName(s, "Arm");
    EXPECT_EQ(s->name, "Arm");
    EXPECT_EQ(findSegment("arm"), s);
    // Many names in turn: only the last one finds it.
    for (int k = 0; k < 1000; ++k) setSegmentName(s, "n" + std::to_string(k));
    EXPECT_EQ(findSegment("arm"), older);
    EXPECT_EQ(findSegment("n998"), nullptr);
    EXPECT_EQ(findSegment("n999"), s);
    setSegmentName(s, "No Name");
    EXPECT_EQ(findSegment("n999"), nullptr);
    EXPECT_EQ(findSegment("no name"), s);
    setSegmentName(older, "hand");
    EXPECT_EQ(findSegment("arm"), nullptr);
}

// A random whole number below n, from one seed's sequence.
struct RandomPick {
    std::mt19937 random;
    std::size_t operator()(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    }
};

// Every Segment of all that has a parent stands once in its parent's list,
// and the roots' list holds those that say they are in it: unlinking one
// from beside the wrong neighbour would drop one from its list, or hold one
// twice. Lists of loops that no root reaches are checked too.
static void expectListsWhole(const std::vector<Segment*>& all) {
    std::size_t withParent = 0, listed = 0, rooted = 0, roots = 0;
    for (Segment* s : all) {
        withParent += s->parent != nullptr;
        rooted += s->inRootList;
        for (Segment* c = s->firstChild; c && listed <= all.size(); c = c->nextSibling) {
            ASSERT_EQ(c->parent, s);
            ++listed;
        }
    }
    for (Segment* r = scene().world.rootSegments; r && roots <= all.size(); r = r->nextSibling) {
        ASSERT_EQ(r->parent, nullptr);
        ++roots;
    }
    EXPECT_EQ(listed, withParent);
    EXPECT_EQ(roots, rooted);
}

// For each seed from 1 to seeds, in a fresh process state: population
// Segments named at random from names, then `steps` times move(pick, all)
// changes the hierarchy, and after each move every one of names finds by
// the index what the plain pre-order walk finds, and every list is whole.
// The allocations left after the population is made are budget (-1: no limit).
template <class Move>
void movesAgreeWithTheWalk(std::span<const std::string_view> names, std::size_t population,
                           std::uint32_t seeds, int steps, Move move, long budget = -1) {
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(seed);
        const FreshConversion ownConversion;
        RandomPick pick{std::mt19937(seed)};
        std::vector<Segment*> all;
        for (std::size_t k = 0; k < population; ++k)
            all.push_back(named(names[pick(names.size())]));
        scene().budget.remaining = budget;
        for (int step = 0; step < steps; ++step) {
            SCOPED_TRACE(step);
            move(pick, all);
            expectListsWhole(all);
            for (std::string_view name : names)
                ASSERT_EQ(findSegment(name), findSegmentByWalk(name)) << name;
        }
    }
}

// findSegment answers from a name index; it must always agree with the plain
// pre-order walk, whatever the hierarchy went through.
TEST_F(SegmentTest, IndexedFindAgreesWithTheWalk) {
    static constexpr std::array<std::string_view, 7> names{"arm",  "ARM",     "leg",    "Hand",
                                                           "hand", "no name", "No Name"};
    movesAgreeWithTheWalk(names, 0, 40, 400, [](RandomPick& pick, std::vector<Segment*>& all) {
        const std::size_t op = all.size() < 3 ? 0 : pick(10);
        Segment* s = all.empty() ? nullptr : all[pick(all.size())];
        Segment* t = all.empty() ? nullptr : all[pick(all.size())];
        switch (op) {
        case 0:
        case 1: {
            Segment* fresh = createSegment(nullptr);
            if (pick(4)) setSegmentName(fresh, names[pick(names.size())]);
            all.push_back(fresh);
            break;
        }
        case 2: setSegmentName(s, names[pick(names.size())]); break;
        case 3:
        case 4: (void)attachSegment(s, t); break;
        case 5: {
            // Down to a random descendant, then hang s below it.
            Segment* below = s;
            while (below->firstChild && pick(3)) {
                below = below->firstChild;
                for (std::size_t k = pick(3); k > 0 && below->nextSibling; --k)
                    below = below->nextSibling;
            }
            (void)attachSegment(s, below);
            break;
        }
        case 6:
        case 7: (void)detachSegment(s); break;
        case 8: pick(4) ? addRootSegment(s) : removeRootSegment(s); break;
        case 9:
            setSegmentPosition(s, 1, 2, 3);
            updateSegments(roots());
            break;
        }
    });
}

// Segments rearranged again and again: loops form and break at every turn,
// names move between them, and each look-up must still agree with the walk.
// With few names every name is shared; with many most are held alone, so
// that moves of subtrees without shared names leave kept answers standing.
static void rearrangeAtRandom(std::span<const std::string_view> names, std::size_t population,
                              std::uint32_t seeds, long budget = -1) {
    const auto move = [names](RandomPick& pick, std::vector<Segment*>& all) {
        Segment* s = all[pick(all.size())];
        Segment* t = all[pick(all.size())];
        switch (pick(8)) {
        case 0:
        case 1:
        case 2: (void)attachSegment(s, t); break;
        case 3:
        case 4: (void)detachSegment(s); break;
        case 5: setSegmentName(s, names[pick(names.size())]); break;
        case 6: pick(2) ? addRootSegment(s) : removeRootSegment(s); break;
        case 7: {
            Segment* fresh = createSegment(nullptr);
            if (!fresh) break; // out of storage
            if (pick(2)) setSegmentName(fresh, names[pick(names.size())]);
            (void)attachSegment(fresh, t);
            all.push_back(fresh);
            break;
        }
        }
    };
    movesAgreeWithTheWalk(names, population, seeds, 200, move, budget);
}

TEST_F(SegmentTest, IndexedFindAgreesWithTheWalkThroughLoops) {
    const std::array<std::string_view, 3> few{"x", "X", "y"};
    rearrangeAtRandom(few, 8, 300);
    std::vector<std::string> spelled;
    for (int k = 0; k < 24; ++k) spelled.push_back("n" + std::to_string(k));
    const std::vector<std::string_view> many(spelled.begin(), spelled.end());
    rearrangeAtRandom(many, 30, 100);
}

// A name index short of storage: with no table at all (budget 0, every name
// waits in the list of the unentered) and with a table of 64 slots that
// cannot grow (most names wait), look-ups still agree with the walk.
TEST_F(SegmentTest, IndexedFindAgreesWithTheWalkWhenTheIndexCannotGrow) {
    std::vector<std::string> spelled;
    for (int k = 0; k < 90; ++k) spelled.push_back("n" + std::to_string(k));
    const std::vector<std::string_view> many(spelled.begin(), spelled.end());
    rearrangeAtRandom(many, 60, 100, 0);
    for (const long budget : {0L, 1L}) {
        SCOPED_TRACE(budget);
        const FreshConversion ownConversion;
        std::vector<Segment*> all;
        for (int k = 0; k < 150; ++k) all.push_back(createSegment(nullptr));
        scene().budget.remaining = budget;
        RandomPick pick{std::mt19937(7)};
        for (Segment* s : all) setSegmentName(s, many[pick(many.size())]);
        ASSERT_EQ(scene().budget.remaining, 0);
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            Segment* s = all[pick(all.size())];
            Segment* t = all[pick(all.size())];
            switch (pick(4)) {
            case 0: (void)attachSegment(s, t); break;
            case 1: (void)detachSegment(s); break;
            case 2: setSegmentName(s, many[pick(many.size())]); break;
            case 3: pick(2) ? addRootSegment(s) : removeRootSegment(s); break;
            }
            const std::string_view name = many[pick(many.size())];
            ASSERT_EQ(findSegment(name), findSegmentByWalk(name)) << name;
        }
    }
}

// The index whose growth fails keeps answering from its table, which takes
// names up to three quarters full; a later growth enters the names that
// waited. Each look-up of a name held alone then takes no step of a walk.
TEST_F(SegmentTest, NameLookUpsStayCheapWhenTheIndexCannotGrow) {
    constexpr int count = 3000;
    std::vector<Segment*> chain{createSegment(nullptr)};
    for (int k = 1; k < count; ++k) {
        chain.push_back(createSegment(nullptr));
        (void)attachSegment(chain.back(), chain[k - 1]);
    }
    const auto name = [](int k) { return "s" + std::to_string(k); };
    const auto steps = [] { return scene().segments.byName.lookupSteps; };
    // Tables of 64 to 1024 slots; the growth to 2048 at the 513th name fails.
    scene().budget.remaining = 5;
    for (int k = 0; k < 768; ++k) setSegmentName(chain[k], name(k));
    EXPECT_TRUE(scene().storage.exhausted);
    std::uint64_t before = steps();
    for (int k = 0; k < 768; ++k) ASSERT_EQ(findSegment(name(k)), chain[k]) << k;
    EXPECT_LT(steps() - before, 768u);

    // Past three quarters the names wait; a name already in the table
    // joins its slot all the same.
    for (int k = 768; k < 1000; ++k) setSegmentName(chain[k], name(k));
    setSegmentName(chain[2000], name(5));
    EXPECT_EQ(scene().segments.byName.unenteredCount, 232u);
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(findSegment(name(k)), chain[k]) << k;
    setSegmentName(chain[3], "s5"); // comes before chain[5]
    EXPECT_EQ(findSegment("s5"), chain[3]);
    setSegmentName(chain[3], name(3));
    (void)detachSegment(chain[1500]); // chain[2000] now a root's subtree, first
    EXPECT_EQ(findSegment("s5"), chain[2000]);
    EXPECT_EQ(findSegment("s999"), chain[999]);
    (void)attachSegment(chain[1500], chain[1499]);

    // Storage back: the growth is tried again within a sixteenth more names,
    // and every name is in the table.
    scene().budget.remaining = -1;
    for (int k = 1000; k < count; ++k)
        if (k != 2000) setSegmentName(chain[k], name(k));
    EXPECT_EQ(scene().segments.byName.unenteredCount, 0u);
    before = steps();
    for (int k = 0; k < count; ++k)
        ASSERT_EQ(findSegment(name(k)), k == 2000 ? nullptr : chain[k == 5 ? 5 : k]) << k;
    EXPECT_LT(steps() - before, static_cast<std::uint64_t>(count));
}

// A subtree that holds a shared name, moved again and again, each move
// followed by a look-up of another shared name whose first Segment lies
// deep down a chain: the move leaves that name's kept answer standing, so
// the look-ups after the first take no steps. A move that takes a Segment
// of the looked-up name along, or more shared Segments than are told of
// one by one, makes the answer old, and the next look-up is right again.
TEST_F(SegmentTest, MovesOfOtherSharedNamesKeepTheAnswer) {
    constexpr int depth = 2000;
    std::vector<Segment*> chain{named("c0")};
    for (int k = 1; k < depth; ++k) {
        chain.push_back(named("c" + std::to_string(k)));
        (void)attachSegment(chain.back(), chain[k - 1]);
    }
    std::vector<Segment*> ys;
    for (int k = 0; k < 500; ++k) {
        ys.push_back(named("y"));
        (void)attachSegment(ys.back(), chain.back());
    }
    Segment* q = named("q");
    for (int k = 0; k < 2; ++k) (void)attachSegment(named("a"), q);
    ASSERT_EQ(findSegment("y"), ys.back());
    const std::uint64_t before = scene().segments.byName.lookupSteps;
    for (int k = 0; k < 2000; ++k) {
        (void)attachSegment(q, chain[k % 2]);
        ASSERT_EQ(findSegment("y"), ys.back()) << k;
    }
    EXPECT_EQ(scene().segments.byName.lookupSteps - before, 0u);

    // A y below q, moved with it ahead of the others.
    Segment* early = named("y");
    (void)attachSegment(early, q);
    EXPECT_EQ(findSegment("y"), early);
    (void)attachSegment(q, ys[0]);
    EXPECT_EQ(findSegment("y"), ys.back());
    (void)attachSegment(q, chain[3]);
    EXPECT_EQ(findSegment("y"), early);
    // q with more shared Segments than a move tells of one by one.
    for (int k = 0; k < 70; ++k) (void)attachSegment(named("b"), q);
    (void)attachSegment(q, ys[1]);
    EXPECT_EQ(findSegment("y"), ys.back());
    EXPECT_EQ(findSegment("b"), findSegmentByWalk("b"));
    (void)detachSegment(q);
    EXPECT_EQ(findSegment("y"), early);
    EXPECT_EQ(findSegment("a"), findSegmentByWalk("a"));
}

TEST_F(SegmentTest, MillionNestedSegmentsUpdateAndWalk) {
    constexpr int depth = 1000000;
    Segment* root = createSegment(nullptr);
    Segment* last = root;
    Segment* middle = nullptr;
    for (int i = 1; i < depth; ++i) {
        Segment* s = createSegment(nullptr);
        ASSERT_NE(s, nullptr);
        (void)attachSegment(s, last);
        setSegmentPosition(s, 0, 0, 1);
        if (i == depth / 2) middle = s;
        last = s;
    }
    setSegmentName(last, "tip");
    updateSegments(roots());
    EXPECT_EQ(last->world->translation.z, static_cast<float>(depth - 1));
    EXPECT_EQ(findSegment("TIP"), last);
    setSegmentName(middle, "Tip");
    EXPECT_EQ(findSegment("tip"), middle);
    EXPECT_EQ(findSegmentByWalk("tip"), middle);
    int visited = 0;
    walkSegments(roots(), [&](Segment*) {
        ++visited;
        return 0;
    });
    EXPECT_EQ(visited, depth);

    // A loop of a million: the root hung below its own tip.
    (void)attachSegment(root, last);
    EXPECT_EQ(roots(), nullptr);
    EXPECT_EQ(findSegment("tip"), nullptr);
}

// Creating a root must not search the root list: a million take well under
// a second.
TEST_F(SegmentTest, MillionRootSegments) {
    constexpr int count = 1000000;
    Segment* first = createSegment(nullptr);
    Segment* s = first;
    for (int i = 1; i < count; ++i) s = createSegment(nullptr);
    EXPECT_EQ(roots(), s);
    std::size_t n = 0;
    Segment* tail = nullptr;
    for (Segment* r = roots(); r; r = r->nextSibling, ++n) tail = r;
    EXPECT_EQ(n, static_cast<std::size_t>(count));
    EXPECT_EQ(tail, first);
}
