#pragma once
// Storage of the small arrays of a Rep (the 4 vertices, 4 polygons and 12
// points of a tetrahedron): a general allocation costs its bytes rounded up
// to 16, and 8 more, which for such arrays is a third of what they hold.
// Arrays of up to SMALL_BLOCK_MAX bytes are cut from slabs of the scene
// instead, in steps of 8 bytes with nothing beside them, and the blocks
// given back are handed out again by size. Longer arrays (the meshes) are
// allocated as any other.
//
// Each slab starts with the address of the store that cut it, so a block
// goes back to its own store whichever scene is bound when it is freed. A
// store serves one thread at a time: that of the scene that it belongs to.
// Arrays made where no scene is bound come from one store of the process,
// which a lock guards.
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

inline constexpr std::size_t SMALL_BLOCK_MAX = 256;
inline constexpr std::size_t SMALL_BLOCK_STEP = 8;
// Slabs are aligned to their size, so a block finds its slab's start.
inline constexpr std::size_t SMALL_BLOCK_SLAB = std::size_t{64} << 10;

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
    [[nodiscard]] std::size_t slabCount() const noexcept { return slabs_.size(); }

  private:
    struct FreeBlock {
        FreeBlock* next;
    };
    FreeBlock* free_[SMALL_BLOCK_MAX / SMALL_BLOCK_STEP] = {};
    char* next_ = nullptr; // the unused rest of the newest slab
    char* end_ = nullptr;
    std::vector<void*> slabs_;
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

// A Rep's array.
template <class T> using RepArray = std::vector<T, RepAllocator<T>>;

// Appends n items at the end of v, as insert would, but copied as bytes:
// through an allocator other than std::allocator, insert copies them one
// by one, which for the chunks of a mesh costs several times as much.
template <class T> void appendItems(RepArray<T>& v, const T* items, std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t at = v.size();
    v.resize(at + n);
    if (n > 0) std::memcpy(v.data() + at, items, n * sizeof(T));
}
