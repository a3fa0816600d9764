#include "scene/pool.h"

#include "scene/sceneState.h"

// A thread that holds no scene (one that only formats text) has no test
// budget, and no reading to tell of storage that ran out.
void noteStorageExhausted() noexcept {
    SceneState* const bound = boundScene;
    if (!bound) return;
    bound->storage.exhausted.store(true, std::memory_order_relaxed);
    bound->storage.failures.fetch_add(1, std::memory_order_relaxed);
}

void giveBackAllocation() noexcept {
    SceneState* const bound = boundScene;
    if (bound && bound->budget.remaining >= 0) ++bound->budget.remaining;
}

bool takeAllocation() noexcept {
    SceneState* const bound = boundScene;
    if (!bound) return true;
    AllocationBudget& budget = bound->budget;
    if (budget.remaining < 0) return true;
    if (budget.remaining == 0) {
        noteStorageExhausted();
        return false;
    }
    --budget.remaining;
    return true;
}
