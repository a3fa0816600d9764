#include "scene/pool.h"

constinit AllocationBudget allocationBudget{};

bool takeAllocation() noexcept {
    if (allocationBudget.remaining < 0) return true;
    if (allocationBudget.remaining == 0) return false;
    --allocationBudget.remaining;
    return true;
}
