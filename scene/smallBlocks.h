#pragma once
// Storage of the small arrays of a Rep (the 4 vertices, 4 polygons and 12
// points of a tetrahedron): a general allocation costs its bytes rounded up
// to 16, and 8 more, which for such arrays is a third of what they hold.
// Arrays of up to SMALL_BLOCK_MAX bytes are cut from slabs of the scene
// instead, in steps of 4 bytes (the alignment of a Vector or a Polygon)
// from 8 on, with nothing beside them, and the blocks given back are
// handed out again by size. Longer arrays (the meshes) are
// allocated as any other.
//
// Each slab starts with the address of the store that cut it, so a block
// goes back to its own store whichever scene is bound when it is freed. A
// store serves one thread at a time: that of the scene that it belongs to.
// Arrays made where no scene is bound come from one store of the process,
// which a lock guards.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

inline constexpr std::size_t SMALL_BLOCK_MAX = 256;
inline constexpr std::size_t SMALL_BLOCK_STEP = 4;
// The smallest block: room for the link of a block given back.
inline constexpr std::size_t SMALL_BLOCK_LEAST = 8;
// Slabs are aligned to their size, so a block finds its slab's start.
inline constexpr std::size_t SMALL_BLOCK_SLAB = std::size_t{64} << 10;
// Slabs are allocated this many at a time: an allocation as large as a
// slab and aligned to its size costs the system a mapping of twice its
// size, with a page of bookkeeping written at each end, for every slab.
inline constexpr std::size_t SMALL_BLOCK_SLABS_AT_ONCE = 16;

class SmallBlocks {
  public:
    SmallBlocks() = default;
    SmallBlocks(const SmallBlocks&) = delete;
    SmallBlocks& operator=(const SmallBlocks&) = delete;
    ~SmallBlocks();

    // A block of at least bytes (1 to SMALL_BLOCK_MAX); throws
    // std::bad_alloc when no slab can be had.
    [[nodiscard]] void* take(std::size_t bytes);
    // Gives back a block that take gave for the same number of bytes.
    void give(void* block, std::size_t bytes) noexcept;
    // Slabs cut so far.
    [[nodiscard]] std::size_t slabCount() const noexcept { return slabCount_; }

  private:
    // The blocks given back, by steps: each holds the address of the next
    // of its size in its first bytes (at a step, so copied as bytes).
    void* free_[SMALL_BLOCK_MAX / SMALL_BLOCK_STEP] = {};
    char* next_ = nullptr; // the unused rest of the newest slab
    char* end_ = nullptr;
    char* nextSlab_ = nullptr; // the slabs of the newest group not cut yet
    char* slabsEnd_ = nullptr;
    std::size_t slabCount_ = 0;
    std::vector<void*> groups_; // each SMALL_BLOCK_SLABS_AT_ONCE slabs
};

// The block functions of the store of the scene bound to the calling
// thread (the process's own when none is), and of the store that cut a
// block.
[[nodiscard]] void* takeSmallBlock(std::size_t bytes);
void giveSmallBlock(void* block, std::size_t bytes) noexcept;

// The allocator of a Rep's arrays: short ones from the small blocks, long
// ones as std::allocator gives them. Every one is equal to every other, as
// a block knows its store.
template <class T> struct RepAllocator {
    static_assert(alignof(T) <= SMALL_BLOCK_STEP);
    using value_type = T;
    RepAllocator() noexcept = default;
    template <class U> RepAllocator(const RepAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t n) {
        if (n <= SMALL_BLOCK_MAX / sizeof(T))
            return static_cast<T*>(takeSmallBlock(n > 0 ? n * sizeof(T) : 1));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n <= SMALL_BLOCK_MAX / sizeof(T))
            giveSmallBlock(p, n > 0 ? n * sizeof(T) : 1);
        else
            std::allocator<T>{}.deallocate(p, n);
    }
    template <class U> bool operator==(const RepAllocator<U>&) const noexcept { return true; }
};

// A Rep's array of trivially copyable items: 16 bytes (its address, a
// 32-bit size and a 32-bit capacity) where a std::vector takes 24, with
// the part of the vector's interface that the Reps use. It grows as the
// vector does: to the larger of twice its size and the size asked for,
// and reserve to exactly what is asked. Its storage comes through
// RepAllocator. A size that would pass MAX_ITEMS fails as storage running
// out does: std::bad_alloc, the array then as it was.
template <class T> class RepArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;

    static constexpr std::size_t MAX_ITEMS =
        std::min<std::size_t>(UINT32_MAX, PTRDIFF_MAX / sizeof(T));

    RepArray() noexcept = default;
    // count items, each value-initialised; throws std::bad_alloc.
    explicit RepArray(std::size_t count) { resize(count); }
    RepArray(const RepArray&) = delete;
    RepArray& operator=(const RepArray&) = delete;
    RepArray(RepArray&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    RepArray& operator=(RepArray&& other) noexcept {
        RepArray(std::move(other)).swap(*this);
        return *this;
    }
    ~RepArray() { RepAllocator<T>{}.deallocate(data_, capacity_); }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] static constexpr std::size_t max_size() noexcept { return MAX_ITEMS; }
    [[nodiscard]] T* data() noexcept { return data_; }
    [[nodiscard]] const T* data() const noexcept { return data_; }
    [[nodiscard]] T* begin() noexcept { return data_; }
    [[nodiscard]] const T* begin() const noexcept { return data_; }
    [[nodiscard]] T* end() noexcept { return data_ + size_; }
    [[nodiscard]] const T* end() const noexcept { return data_ + size_; }
    [[nodiscard]] T& operator[](std::size_t i) noexcept { return data_[i]; }
    [[nodiscard]] const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    [[nodiscard]] T& front() noexcept { return data_[0]; }
    [[nodiscard]] const T& front() const noexcept { return data_[0]; }
    [[nodiscard]] T& back() noexcept { return data_[size_ - 1]; }
    [[nodiscard]] const T& back() const noexcept { return data_[size_ - 1]; }
    // Throws std::out_of_range past the end.
    [[nodiscard]] T& at(std::size_t i) {
        if (i >= size_) throw std::out_of_range("RepArray::at");
        return data_[i];
    }
    [[nodiscard]] const T& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("RepArray::at");
        return data_[i];
    }

    // Room for count items in all, exactly; throws std::bad_alloc.
    void reserve(std::size_t count) {
        if (count > capacity_) moveTo(checked(count));
    }
    // Throws std::bad_alloc, the array then as it was.
    void resize(std::size_t count) {
        if (count > capacity_) moveTo(grown(count));
        if (count > size_) std::uninitialized_value_construct(data_ + size_, data_ + count);
        size_ = static_cast<std::uint32_t>(count);
    }
    void resize(std::size_t count, const T& fill) {
        const T item = fill; // fill may lie in the array
        if (count > capacity_) moveTo(grown(count));
        if (count > size_) std::uninitialized_fill(data_ + size_, data_ + count, item);
        size_ = static_cast<std::uint32_t>(count);
    }
    // count copies of item in place of the items; throws std::bad_alloc,
    // the array then empty.
    void assign(std::size_t count, const T& item) {
        const T fill = item; // item may lie in the array
        clear();
        resize(count, fill);
    }
    // The items from first to last in place of the items (which they must
    // not be); throws std::bad_alloc, the array then empty.
    template <std::forward_iterator It> void assign(It first, It last) {
        clear();
        reserve(static_cast<std::size_t>(std::distance(first, last)));
        for (; first != last; ++first) ::new (static_cast<void*>(data_ + size_++)) T(*first);
    }
    RepArray& operator=(std::initializer_list<T> items) {
        assign(items.begin(), items.end());
        return *this;
    }
    friend bool operator==(const RepArray& a,
                           const RepArray& b) noexcept requires std::equality_comparable<T> {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    void push_back(const T& item) { emplace_back(item); }
    template <class... Args> T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            const T item(std::forward<Args>(args)...); // the arguments may lie in the array
            moveTo(grown(std::size_t{size_} + 1));
            return *::new (static_cast<void*>(data_ + size_++)) T(item);
        }
        return *::new (static_cast<void*>(data_ + size_++)) T(std::forward<Args>(args)...);
    }
    // Appends count items copied as bytes, growing as resize would; throws
    // std::bad_alloc. The items must not lie in the array.
    void append(const T* items, std::size_t count) {
        const std::size_t at = size_;
        if (count > std::size_t{capacity_} - at) moveTo(grown(at + count));
        if (count > 0) std::memcpy(data_ + at, items, count * sizeof(T));
        size_ = static_cast<std::uint32_t>(at + count);
    }
    void clear() noexcept { size_ = 0; }
    void swap(RepArray& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

  private:
    static std::size_t checked(std::size_t count) {
        if (count > MAX_ITEMS) throw std::bad_alloc();
        return count;
    }
    // The capacity for count items (more than there is room for): twice
    // the size where that is more, as the vector grows.
    [[nodiscard]] std::size_t grown(std::size_t count) const {
        checked(count);
        return std::min(std::max(count, std::size_t{size_} * 2), MAX_ITEMS);
    }
    // Moves the items to new storage of capacity items.
    void moveTo(std::size_t capacity) {
        T* const moved = RepAllocator<T>{}.allocate(capacity);
        if (size_ > 0)
            std::memcpy(static_cast<void*>(moved), data_, std::size_t{size_} * sizeof(T));
        RepAllocator<T>{}.deallocate(data_, capacity_);
        data_ = moved;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }

    T* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
};
static_assert(sizeof(RepArray<double>) == 16);
