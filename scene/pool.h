#pragma once
// Record storage. Each record type has one Pool that owns all of its
// records; a std::deque keeps their addresses stable as it grows. A record
// that nothing can refer to any more (what a failed PLG load built, a
// Shape that a later plgfile statement replaces, a SurfaceMap that no name,
// current map or Segment reaches) is released to its Pool, which hands it
// out again. Every other growth of storage goes through the guarded
// helpers below.
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

// Test hook: when non-negative, the number of record allocations that may
// still succeed; every Pool::create and every guarded growth takes one.
// -1 (the default) means unlimited. Each scene has its own (SceneState).
struct AllocationBudget {
    long remaining = -1;
};

// Set by every allocation that fails, for the test budget or for want of
// storage: from then on the scene may hold less than the input, since each
// failure ends the reading it happens in (an object, a statement, a file).
// Threads that read PLG files may note a failure at the same time. Each
// scene has its own (SceneState).
struct StorageState {
    std::atomic<bool> exhausted{false};
    std::atomic<std::uint64_t> failures{0}; // allocations refused so far
};
// Notes a failure in the state of the scene bound to the calling thread.
void noteStorageExhausted() noexcept;

// False when the test budget of the scene bound to the calling thread is
// exhausted; takes one allocation otherwise.
[[nodiscard]] bool takeAllocation() noexcept;

// Storage taken for a while and freed again (the chunks of a threaded
// load): the test budget of the scene bound to the calling thread gets back
// the allocation it gave for it, as freed storage is there to be taken again.
void giveBackAllocation() noexcept;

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
        noteStorageExhausted();
        return false;
    }
    return true;
}

// Runs step, which may allocate where no guarded growth is used (names,
// look-up tables, the text of a FIG statement). Storage that runs out there
// ends the step where it stands: what it did so far stays. False then.
template <class Step> bool runGuarded(Step&& step) noexcept { return tryGrow(false, step); }

// Starts a thread running fn and keeps it in pool (which has room for it);
// false when the operating system refuses a thread or storage runs out.
template <class Fn>
[[nodiscard]] bool tryStartThread(std::vector<std::thread>& pool, Fn&& fn) noexcept {
    try {
        pool.emplace_back(std::forward<Fn>(fn));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        noteStorageExhausted();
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

// A record with a next link, through which a Pool keeps the records that
// are given back.
template <class T>
concept LinkedRecord = requires(T record) {
    { record.next } -> std::convertible_to<T*>;
};

template <class T> struct Pool {
    std::deque<T> items;
    T* released = nullptr; // records given back, linked through next

    // A new record with its default field values, or nullptr when storage
    // is exhausted. A released record is used again first.
    [[nodiscard]] T* create() noexcept {
        if constexpr (LinkedRecord<T>) {
            if (released) {
                if (!takeAllocation()) return nullptr;
                T* reused = released;
                released = reused->next;
                *reused = T{};
                return reused;
            }
        }
        T* made = nullptr;
        if (!tryGrow(true, [&] { made = &items.emplace_back(); })) return nullptr;
        return made;
    }
    // Gives back a record of this Pool that nothing refers to any more; the
    // storage that it owns is freed at once.
    void release(T* record) noexcept requires LinkedRecord<T> {
        if (!record) return;
        *record = T{};
        record->next = released;
        released = record;
    }
    void clear() noexcept {
        items.clear();
        released = nullptr;
    }
    [[nodiscard]] std::size_t size() const noexcept { return items.size(); }
};

// A registry: a list of live records, newest first, linked through next and,
// so that a record can leave it without a walk, through previous.
template <class T> void linkAtHead(T*& head, T* record) noexcept {
    record->previous = nullptr;
    record->next = head;
    if (head) head->previous = record;
    head = record;
}

template <class T> void unlinkFrom(T*& head, T* record) noexcept {
    if (record->previous)
        record->previous->next = record->next;
    else if (head == record)
        head = record->next;
    else
        return; // in no list
    if (record->next) record->next->previous = record->previous;
    record->previous = nullptr;
    record->next = nullptr;
}
