#pragma once
// Record storage. Every record that the reading creates lives until the
// process ends, so each record type has one Pool that owns all of its
// records; a std::deque keeps their addresses stable as it grows. Every
// other growth of storage goes through the guarded helpers below.
#include <cstddef>
#include <deque>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Test hook: when non-negative, the number of record allocations that may
// still succeed; every Pool::create and every guarded growth takes one.
// -1 (the default) means unlimited.
struct AllocationBudget {
    long remaining = -1;
};
extern AllocationBudget allocationBudget;

// False when the test budget is exhausted; takes one allocation otherwise.
[[nodiscard]] bool takeAllocation() noexcept;

// Runs change, which may allocate, as one guarded growth: when allocates,
// it first takes one allocation from the test budget. False when the
// budget is spent or storage runs out; a change that throws must leave its
// container as it was, as the standard containers' single-element and
// resize operations do.
template <class Change> [[nodiscard]] bool tryGrow(bool allocates, Change&& change) noexcept {
    if (allocates && !takeAllocation()) return false;
    try {
        change();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Appends one element; takes from the budget only when v must reallocate.
template <class T, class... Args>
[[nodiscard]] bool tryAppend(std::vector<T>& v, Args&&... args) noexcept {
    return tryGrow(v.size() == v.capacity(), [&] { v.emplace_back(std::forward<Args>(args)...); });
}

// Resizes v to n elements, new ones copies of fill; takes from the budget
// only when v must reallocate.
template <class T>
[[nodiscard]] bool tryResize(std::vector<T>& v, std::size_t n,
                             const std::type_identity_t<T>& fill = T{}) noexcept {
    return tryGrow(n > v.capacity(), [&] { v.resize(n, fill); });
}

template <class T> struct Pool {
    std::deque<T> items;

    // A new record with its default field values, or nullptr when storage
    // is exhausted.
    [[nodiscard]] T* create() noexcept {
        T* made = nullptr;
        if (!tryGrow(true, [&] { made = &items.emplace_back(); })) return nullptr;
        return made;
    }
    void clear() noexcept { items.clear(); }
    [[nodiscard]] std::size_t size() const noexcept { return items.size(); }
};
