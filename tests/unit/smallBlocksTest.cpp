// The small blocks that hold the short arrays of Reps.
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// A file of many small objects: each Rep's arrays cost their bytes in steps
// of 8, nothing beside them.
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
    // 48 + 64 + 12 bytes an object.
    const std::size_t slabs = scene().shapes.blocks.slabCount();
    EXPECT_GE(slabs, OBJECTS * 124 / SMALL_BLOCK_SLAB);
    EXPECT_LE(slabs, OBJECTS * 124 / (SMALL_BLOCK_SLAB - 256) + 1);
}

} // namespace
