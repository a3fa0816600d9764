/*
 * Holds the shared allocation countdown and failure record; a refusal by the countdown is recorded
 * before the caller sees false.
 */
#include "scene/pool.h"

constinit AllocationBudget allocationBudget{};
constinit StorageState storageState{};

void noteStorageExhausted() noexcept {
    storageState.exhausted.store(true, std::memory_order_relaxed);
    storageState.failures.fetch_add(1, std::memory_order_relaxed);
}

void resetStorageState() noexcept {
    storageState.exhausted.store(false, std::memory_order_relaxed);
    storageState.failures.store(0, std::memory_order_relaxed);
}

bool takeAllocation() noexcept {
    if (allocationBudget.remaining < 0) return true;
    // From 2, two calls succeed and the third is refused; the count rests at 0, since going below
    // would mean unlimited.
    if (allocationBudget.remaining == 0) {
        noteStorageExhausted();
        return false;
    }
    --allocationBudget.remaining;
    return true;
}
