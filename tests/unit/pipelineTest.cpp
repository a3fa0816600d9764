// The ordered pipeline: items taken in order one thread at a time, made on
// any thread, used in order on the calling thread, never more of them in
// flight than there are slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "base/pipeline.h"

namespace {

// Work of uneven length, so that items are made out of their order.
void spin(std::size_t item) {
    volatile std::size_t sink = 0;
    for (std::size_t k = 0; k < (item * 7919 % 13) * 2000; ++k) sink = sink + k;
}

struct Record {
    std::vector<std::size_t> taken; // in the order of the takes
    std::vector<std::size_t> used;  // in the order of the uses
    std::size_t mostInFlight = 0;
    int mostTaking = 0;
    bool slotsRight = true; // each use found its own item's value in its slot
    bool ended = false;     // what run returned
};

// Runs items (or until use says false at stopAt) through a pipeline of
// helpers and slots.
Record runItems(std::size_t helpers, std::size_t slots, std::size_t items,
                std::size_t stopAt = SIZE_MAX) {
    OrderedPipeline pipeline;
    pipeline.reserve(helpers, slots);
    std::vector<std::size_t> values(slots);
    Record r;
    std::atomic<std::size_t> inFlight{0};
    std::atomic<int> taking{0};
    r.ended = runPipeline(
        pipeline,
        [&](std::size_t item, std::size_t slot) {
            r.mostTaking = std::max(r.mostTaking, ++taking);
            r.mostInFlight = std::max(r.mostInFlight, ++inFlight);
            r.taken.push_back(item);
            if (slot != item % slots) r.slotsRight = false;
            spin(item + 1);
            --taking;
            return item + 1 == items;
        },
        [&](std::size_t item, std::size_t slot) {
            spin(item);
            values[slot] = item * 3 + 1;
        },
        [&](std::size_t item, std::size_t slot) {
            if (values[slot] != item * 3 + 1) r.slotsRight = false;
            r.used.push_back(item);
            --inFlight;
            return item != stopAt;
        });
    return r;
}

std::vector<std::size_t> upTo(std::size_t n) {
    std::vector<std::size_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = i;
    return v;
}

} // namespace

TEST(OrderedPipeline, UsesEveryItemInOrderOnAnyNumberOfThreads) {
    for (const std::size_t helpers : {0, 1, 3, 8}) {
        for (const std::size_t slots : {1, 2, 5, 18}) {
            for (const std::size_t items : {1, 2, 37, 400}) {
                SCOPED_TRACE(std::to_string(helpers) + " helpers, " + std::to_string(slots) +
                             " slots, " + std::to_string(items) + " items");
                const Record r = runItems(helpers, slots, items);
                EXPECT_TRUE(r.ended);
                EXPECT_EQ(r.taken, upTo(items)); // each once, in order, the last one last
                EXPECT_EQ(r.used, upTo(items));
                EXPECT_TRUE(r.slotsRight);
                EXPECT_EQ(r.mostTaking, 1);
                EXPECT_LE(r.mostInFlight, slots);
            }
        }
    }
}

TEST(OrderedPipeline, AUseThatSaysNoEndsIt) {
    for (const std::size_t helpers : {0, 2, 6}) {
        SCOPED_TRACE(helpers);
        const Record r = runItems(helpers, 4, 1000, 10);
        EXPECT_FALSE(r.ended);
        EXPECT_EQ(r.used, upTo(11)); // no item after the one that stopped it
        // Taken ahead of the use at most as far as the slots reach.
        EXPECT_GE(r.taken.size(), 11u);
        EXPECT_LE(r.taken.size(), 11u + 3u);
    }
}

TEST(OrderedPipeline, WithoutHelpersTheCallingThreadDoesAll) {
    OrderedPipeline pipeline;
    pipeline.reserve(0, 3);
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    std::size_t used = 0;
    const auto here = [&] { elsewhere = elsewhere || std::this_thread::get_id() != caller; };
    EXPECT_TRUE(runPipeline(
        pipeline,
        [&](std::size_t item, std::size_t) {
            here();
            return item == 49;
        },
        [&](std::size_t, std::size_t) { here(); },
        [&](std::size_t, std::size_t) {
            here();
            ++used;
            return true;
        }));
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(used, 50u);
}

TEST(OrderedPipeline, RunsAgainWithTheSameRoom) {
    OrderedPipeline pipeline;
    pipeline.reserve(3, 4);
    for (int run = 0; run < 3; ++run) {
        std::vector<std::size_t> used;
        EXPECT_TRUE(runPipeline(
            pipeline, [](std::size_t item, std::size_t) { return item == 99; },
            [](std::size_t item, std::size_t) { spin(item); },
            [&](std::size_t item, std::size_t) {
                used.push_back(item);
                return true;
            }));
        EXPECT_EQ(used, upTo(100));
    }
}
