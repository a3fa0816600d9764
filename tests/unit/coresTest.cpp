// The cores a conversion uses by default: the processors its thread may run
// on, narrowed by the cgroup's CPU quota, at most 8 threads.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "driver/cores.h"
#include "driver/options.h"

namespace {

// The processors of the calling thread's affinity mask, in order.
std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) processors.push_back(i);
    return processors;
}

// What usableCores and defaultThreads give on a thread restricted to the
// first `count` processors the test may use; false when the mask cannot be
// set.
struct Counted {
    bool restricted = false;
    int cores = 0;
    int threads = 0;
};
Counted countOnFirst(const std::vector<int>& processors, std::size_t count) {
    Counted counted;
    // A thread of its own: sched_setaffinity(0) sets the mask of the calling
    // thread alone, so the test's own thread keeps every processor.
    std::thread worker([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (std::size_t i = 0; i < count; ++i) CPU_SET(processors[i], &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        counted.restricted = true;
        counted.cores = usableCores();
        counted.threads = defaultThreads();
    });
    worker.join();
    return counted;
}

} // namespace

TEST(Cores, TheDefaultThreadsAreTheAllowedProcessorsUpToEight) {
    const std::vector<int> processors = allowedProcessors();
    ASSERT_FALSE(processors.empty());
    const int quota = quotaCores();
    // One processor, two, and every one the test may use (more than 8 on a
    // large machine): the count follows the mask, not the machine.
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, processors.size()}) {
        if (count > processors.size()) continue;
        const Counted counted = countOnFirst(processors, count);
        ASSERT_TRUE(counted.restricted) << count;
        const int expected =
            quota > 0 ? std::min(static_cast<int>(count), quota) : static_cast<int>(count);
        EXPECT_EQ(counted.cores, expected) << count << " processors, quota " << quota;
        EXPECT_EQ(counted.threads, std::min(expected, 8)) << count;
    }
}

TEST(Cores, AQuotaIsRoundedUpToWholeCores) {
    struct Case {
        const char* cpuMax;
        int cores;
    };
    const Case cases[] = {
        {"max 100000\n", 0},    // no quota
        {"100000 100000\n", 1}, // one core
        {"150000 100000\n", 2}, // a core and a half: two
        {"50000 100000\n", 1},  // half a core still runs one thread
        {"400000 100000", 4},   // without the line's end
        {"1 1000000\n", 1},     // the least quota
        {"800000 200000\n", 4}, // a longer period
        {"", 0},                // unreadable
        {"100000\n", 0},        // no period
        {"-1 100000\n", 0},     // v1's "no quota" where v2 has "max"
        {"100000 0\n", 0},      // no period to divide by
        {"x 100000\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(coresOfCpuMax(c.cpuMax), c.cores) << c.cpuMax;
    // cgroup v1: cpu.cfs_quota_us over cpu.cfs_period_us, -1 for none.
    EXPECT_EQ(coresOfQuota(-1, 100000), 0);
    EXPECT_EQ(coresOfQuota(250000, 100000), 3);
    EXPECT_EQ(coresOfQuota(200000, 100000), 2);
    EXPECT_EQ(coresOfQuota(1LL << 62, 1), 1 << 20);
}
