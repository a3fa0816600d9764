// The small blocks that hold the short arrays of Reps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "readers/lines.h"
#include "readers/plgReader.h"
#include "scene/sceneState.h"
#include "scene/shape.h"
#include "scene/smallBlocks.h"
#include "testSupport.h"

namespace {

// Blocks of the sizes asked for lie apart, each holds what is written to
// it, and one given back is the next one of its step handed out.
TEST(SmallBlocks, BlocksLieApartAndComeBackBySize) {
    SmallBlocks blocks;
    std::vector<std::pair<unsigned char*, std::size_t>> taken;
    for (std::size_t round = 0; round < 1500; ++round) { // over several slabs
        const std::size_t bytes = 1 + round * 37 % SMALL_BLOCK_MAX;
        auto* const block = static_cast<unsigned char*>(blocks.take(bytes));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % SMALL_BLOCK_STEP, 0u);
        std::memset(block, static_cast<int>(round & 0xFF), bytes);
        taken.emplace_back(block, bytes);
    }
    EXPECT_GT(blocks.slabCount(), 1u);
    for (std::size_t round = 0; round < taken.size(); ++round)
        for (std::size_t k = 0; k < taken[round].second; ++k)
            ASSERT_EQ(taken[round].first[k], round & 0xFF) << round;

    blocks.give(taken[5].first, taken[5].second); // 186 bytes: 47 steps
    EXPECT_EQ(blocks.take(185), taken[5].first);  // the same step
    blocks.give(taken[7].first, taken[7].second); // 260 % 256 = 4 bytes: the least block
    EXPECT_NE(blocks.take(9), taken[7].first);    // 3 steps: another block
    EXPECT_EQ(blocks.take(8), taken[7].first);

    // Blocks cut one after another lie their steps apart: 12 bytes (the
    // points of a tetrahedron) take 12, and 1 byte the least block of 8.
    SmallBlocks fresh;
    auto* const first = static_cast<unsigned char*>(fresh.take(12));
    EXPECT_EQ(static_cast<unsigned char*>(fresh.take(12)), first + 12);
    EXPECT_EQ(static_cast<unsigned char*>(fresh.take(1)), first + 24);
    EXPECT_EQ(static_cast<unsigned char*>(fresh.take(4)), first + 32);
}

// A Rep's array goes back to the store that it came from, whichever scene
// is bound when it is freed, and one made where no scene is bound too.
TEST(SmallBlocks, AnArrayGoesBackToItsOwnStore) {
    SceneState first, second;
    const Vector* made = nullptr;
    {
        const SceneBinding bound(first);
        auto* const array = new RepArray<Vector>(4);
        made = array->data();
        const SceneBinding other(second);
        delete array;
        EXPECT_EQ(second.shapes.blocks.slabCount(), 0u);
    }
    {
        const SceneBinding bound(first);
        const RepArray<Vector> again(4);
        EXPECT_EQ(again.data(), made);
    }
    const RepArray<Vector> unbound(4);
    RepArray<Vector> longer(SMALL_BLOCK_MAX); // as any allocation
    EXPECT_EQ(first.shapes.blocks.slabCount(), 1u);
    EXPECT_EQ(second.shapes.blocks.slabCount(), 0u);
}

// A Rep's array grows as a vector does, so that what a reader reserves and
// the room it finds are as they were: the same sizes, capacities and items
// after the same steps, from empty and from small arrays into long ones.
TEST(RepArrays, GrowAsAVectorDoes) {
    RepArray<std::uint32_t> array;
    std::vector<std::uint32_t> vector;
    const auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(array.size(), vector.size());
        ASSERT_EQ(array.capacity(), vector.capacity());
        ASSERT_TRUE(std::equal(array.begin(), array.end(), vector.begin(), vector.end()));
    };
    for (std::uint32_t k = 0; k < 40; ++k) {
        array.push_back(k);
        vector.push_back(k);
        same("push_back");
    }
    const std::uint32_t items[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    for (const std::size_t n : {std::size_t{1}, std::size_t{11}, std::size_t{0}}) {
        array.append(items, n);
        vector.insert(vector.end(), items, items + n);
        same("append");
    }
    for (const std::size_t n : {std::size_t{60}, std::size_t{200}, std::size_t{10},
                                std::size_t{700}, std::size_t{1401}}) {
        array.resize(n);
        vector.resize(n);
        same("resize");
        array.resize(n + 3, 5);
        vector.resize(n + 3, 5);
        same("resize with a value");
    }
    array.reserve(5000);
    vector.reserve(5000);
    same("reserve");
    array.reserve(10); // never shrinks
    vector.reserve(10);
    same("reserve less");
    array.clear();
    vector.clear();
    same("clear");
    array.emplace_back(3);
    vector.emplace_back(3);
    same("emplace_back");
    // An item of the array itself, appended as the array moves to more
    // room: copied before its old room is freed.
    RepArray<std::uint32_t> own;
    own.push_back(41);
    for (int k = 0; k < 6; ++k) {
        own.push_back(own.front());
        own.resize(own.size() + 3, own.back());
    }
    EXPECT_EQ(own.size(), 25u);
    EXPECT_TRUE(std::all_of(own.begin(), own.end(), [](std::uint32_t v) { return v == 41; }));
}

// A size past 32 bits fails as storage running out does, before anything
// is allocated or read, and leaves the array as it was; as a guarded
// growth it is refused and noted.
TEST_F(CleanState, RepArraysRefuseSizesPast32Bits) {
    constexpr std::size_t past = std::size_t{UINT32_MAX} + 1;
    RepArray<std::uint8_t> array;
    const std::uint8_t item = 9;
    array.push_back(item);
    EXPECT_THROW(array.reserve(past), std::bad_alloc);
    EXPECT_THROW(array.resize(past), std::bad_alloc);
    EXPECT_THROW(array.resize(past, item), std::bad_alloc);
    EXPECT_THROW(array.append(&item, UINT32_MAX), std::bad_alloc);
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array.capacity(), 1u);
    EXPECT_EQ(array[0], item);
    EXPECT_FALSE(scene().storage.exhausted);
    EXPECT_FALSE(tryResize(array, past));
    EXPECT_TRUE(scene().storage.exhausted);
    EXPECT_EQ(array.size(), 1u);
    static_assert(RepArray<Vector>::MAX_ITEMS == UINT32_MAX);
}

// A file of many small objects: each Rep's arrays cost their bytes in steps
// of 4, nothing beside them.
TEST_F(CleanState, SmallRepsTakeTheirBytesFromSlabs) {
    std::string text;
    constexpr int OBJECTS = 4000;
    for (int i = 0; i < OBJECTS; ++i)
        text += "tet" + std::to_string(i) +
                " 4 4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 3 0 2 1\n1 3 0 1 3\n1 3 0 3 2\n1 3 1 2 3\n";
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    TextInput in(file);
    std::set<const Rep*> reps;
    while (Shape* shape = loadPlgShape(in)) reps.insert(shape->reps);
    std::fclose(file);
    ASSERT_EQ(reps.size(), static_cast<std::size_t>(OBJECTS));
    for (const Rep* rep : reps) {
        ASSERT_EQ(rep->vertices.capacity(), 4u);
        ASSERT_EQ(rep->polygonStore.capacity(), 4u);
        ASSERT_EQ(rep->pointStore.bytes.capacity(), 12u);
    }
    // Four vertices, four polygons and twelve 1-byte indices an object.
    constexpr std::size_t BYTES = 4 * sizeof(Vector) + 4 * sizeof(Polygon) + 12;
    const std::size_t slabs = scene().shapes.blocks.slabCount();
    EXPECT_GE(slabs, OBJECTS * BYTES / SMALL_BLOCK_SLAB);
    EXPECT_LE(slabs, OBJECTS * BYTES / (SMALL_BLOCK_SLAB - 256) + 1);
}

} // namespace
