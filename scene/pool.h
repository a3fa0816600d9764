#pragma once
// Record storage. Each record type has one Pool that owns all of its
// records, in chunks that keep their addresses stable as it grows. A record
// that nothing can refer to any more (what a failed PLG load built, a
// Shape that a later plgfile statement replaces, a SurfaceMap that no name,
// current map or Segment reaches) is released to its Pool, which hands it
// out again. Every other growth of storage goes through the guarded
// helpers below.
#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Appends one element to a vector or a Rep's array; takes from the budget
// only when v must reallocate.
template <class Array, class... Args>
[[nodiscard]] bool tryAppend(Array& v, Args&&... args) noexcept {
    return tryGrow(v.size() == v.capacity(), [&] { v.emplace_back(std::forward<Args>(args)...); });
}

// Resizes a vector or a Rep's array to n elements, new ones copies of
// fill; takes from the budget only when v must reallocate.
template <class Array>
[[nodiscard]] bool tryResize(Array& v, std::size_t n,
                             const typename Array::value_type& fill = {}) noexcept {
    return tryGrow(n > v.capacity(), [&] { v.resize(n, fill); });
}

// A record with a next link, through which a Pool keeps the records that
// are given back.
template <class T>
concept LinkedRecord = requires(T record) {
    { record.next } -> std::convertible_to<T*>;
};

// Records are made in chunks, each a block of raw storage that holds many
// of them, so that a record costs its own bytes and no allocation of its
// own. A chunk holds twice as many records as the one before, up to
// POOL_CHUNK_BYTES; records are constructed as they are handed out, so the
// unused end of the newest chunk is never touched. Addresses stay put.
// With a FIXED_CHUNK every chunk holds that many records, and the record
// made n-th is found by n (at), for a Pool whose records are never
// released.
inline constexpr std::size_t POOL_CHUNK_BYTES = std::size_t{64} << 10;

template <class T, std::size_t FIXED_CHUNK = 0> struct Pool {
    static_assert(FIXED_CHUNK == 0 || !LinkedRecord<T>);
    struct Chunk {
        T* records = nullptr;
        std::size_t capacity = 0;
    };
    std::vector<Chunk> chunks;
    std::size_t usedInLast = 0; // records constructed in the newest chunk
    std::size_t count = 0;      // records ever made
    T* released = nullptr;      // records given back, linked through next

    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool() { clear(); }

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
        if (!takeAllocation()) return nullptr;
        if (chunks.empty() || usedInLast == chunks.back().capacity) {
            if (!addChunk()) {
                noteStorageExhausted();
                return nullptr;
            }
        }
        T* made = ::new (static_cast<void*>(chunks.back().records + usedInLast)) T{};
        ++usedInLast;
        ++count;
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
    // Destroys every record and frees the chunks.
    void clear() noexcept {
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            const std::size_t constructed =
                c + 1 == chunks.size() ? usedInLast : chunks[c].capacity;
            std::destroy_n(chunks[c].records, constructed);
            std::allocator<T>{}.deallocate(chunks[c].records, chunks[c].capacity);
        }
        chunks.clear();
        chunks.shrink_to_fit();
        usedInLast = 0;
        count = 0;
        released = nullptr;
    }
    [[nodiscard]] std::size_t size() const noexcept { return count; }
    // The record made n-th (from 0), which must exist.
    [[nodiscard]] T* at(std::size_t n) const noexcept requires(FIXED_CHUNK > 0) {
        return chunks[n / FIXED_CHUNK].records + n % FIXED_CHUNK;
    }

  private:
    bool addChunk() noexcept {
        constexpr std::size_t most =
            POOL_CHUNK_BYTES / sizeof(T) > 0 ? POOL_CHUNK_BYTES / sizeof(T) : 1;
        const std::size_t capacity = FIXED_CHUNK > 0  ? FIXED_CHUNK
                                     : chunks.empty() ? std::size_t{4}
                                                      : std::min(chunks.back().capacity * 2, most);
        try {
            if (chunks.size() == chunks.capacity()) chunks.reserve(chunks.size() * 2 + 4);
            T* records = std::allocator<T>{}.allocate(capacity);
            chunks.push_back(Chunk{records, capacity});
        } catch (const std::bad_alloc&) {
            return false;
        }
        usedInLast = 0;
        return true;
    }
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
