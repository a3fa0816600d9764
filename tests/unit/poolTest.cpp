// Pools: records in chunks, addresses that stay put, release and reuse.
#include <cstdint>
#include <string>
#include <vector>

#include "scene/pool.h"
#include "scene/sceneState.h"
#include "testSupport.h"

namespace {

using PoolTest = CleanState;

// A record that owns storage, so that a record destroyed twice or never
// shows under the sanitizers.
struct Owning {
    std::string text;
    std::vector<int> values;
    std::int32_t number = 7;
    Owning* next = nullptr;
};

} // namespace

// Thousands of records over many chunks: each keeps its address and its
// contents while the rest are made; released ones come back first, with
// their defaults; size counts the records ever made.
TEST_F(PoolTest, RecordsStayPutAndReleasedOnesComeBackFirst) {
    Pool<Owning> pool;
    std::vector<Owning*> made;
    for (int k = 0; k < 5000; ++k) {
        Owning* const r = pool.create();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->number, 7);
        EXPECT_TRUE(r->text.empty());
        r->number = k;
        r->text.assign(40, static_cast<char>('a' + k % 26)); // beyond the short-string room
        r->values.assign(static_cast<std::size_t>(k % 5), k);
        made.push_back(r);
    }
    EXPECT_EQ(pool.size(), 5000u);
    for (int k = 0; k < 5000; ++k) {
        const Owning& r = *made[static_cast<std::size_t>(k)];
        ASSERT_EQ(r.number, k);
        ASSERT_EQ(r.text, std::string(40, static_cast<char>('a' + k % 26)));
        ASSERT_EQ(r.values.size(), static_cast<std::size_t>(k % 5));
    }
    pool.release(made[10]);
    pool.release(made[4000]);
    Owning* const again = pool.create();
    EXPECT_EQ(again, made[4000]); // the last released first
    EXPECT_EQ(again->number, 7);
    EXPECT_TRUE(again->text.empty());
    EXPECT_EQ(pool.create(), made[10]);
    EXPECT_NE(pool.create(), nullptr); // a new record once none is released
    EXPECT_EQ(pool.size(), 5001u);
    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    Owning* const fresh = pool.create();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->number, 7);
}

// Each record made, new or reused, takes one allocation of the test budget;
// a record refused leaves the pool as it was.
TEST_F(PoolTest, EachRecordTakesOneAllocationOfTheBudget) {
    Pool<Owning> pool;
    scene().budget.remaining = 3;
    Owning* const a = pool.create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(pool.create(), nullptr);
    pool.release(a);
    EXPECT_EQ(pool.create(), a);
    EXPECT_EQ(pool.create(), nullptr);
    EXPECT_TRUE(scene().storage.exhausted.load());
    EXPECT_EQ(pool.size(), 2u);
    scene().budget.remaining = -1;
    EXPECT_NE(pool.create(), nullptr);
    EXPECT_EQ(pool.size(), 3u);
}
