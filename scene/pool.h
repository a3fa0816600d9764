#pragma once
// Record storage. Every record that the reading creates lives until the
// process ends, so each record type has one Pool that owns all of its
// records; a std::deque keeps their addresses stable as it grows.
#include <cstddef>
#include <deque>
#include <new>

// Test hook: when non-negative, the number of record allocations that may
// still succeed; every Pool::create and every guarded growth takes one.
// -1 (the default) means unlimited.
struct AllocationBudget {
    long remaining = -1;
};
extern AllocationBudget allocationBudget;

// False when the test budget is exhausted; takes one allocation otherwise.
[[nodiscard]] bool takeAllocation() noexcept;

template <class T> struct Pool {
    std::deque<T> items;

    // A new record with its default field values, or nullptr when storage
    // is exhausted.
    [[nodiscard]] T* create() noexcept {
        if (!takeAllocation()) return nullptr;
        try {
            return &items.emplace_back();
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    void clear() noexcept { items.clear(); }
    [[nodiscard]] std::size_t size() const noexcept { return items.size(); }
};
