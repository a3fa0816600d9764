#include "scene/pool.h"

constinit AllocationBudget allocationBudget{};
constinit StorageState storageState{};

void noteStorageExhausted() noexcept { storageState.exhausted = true; }

bool takeAllocation() noexcept {
    if (allocationBudget.remaining < 0) return true;
    if (allocationBudget.remaining == 0) {
        noteStorageExhausted();
        return false;
    }
    --allocationBudget.remaining;
    return true;
}
