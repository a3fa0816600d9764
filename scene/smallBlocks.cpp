/*
 * Serves small blocks from free lists kept per size, and cuts new ones off the front of the newest
 * slab when the matching list is empty. Slabs come out of larger groups, which are released
 * together when the store is destroyed. Freeing finds the owning store by masking the block's
 * address, so the scene bound at that moment plays no part.
 */
#include "scene/smallBlocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "scene/sceneState.h"

namespace {

// Where a slab's blocks begin: after the address of its store, at a step.
constexpr std::size_t SLAB_HEADER = 16;
static_assert(SLAB_HEADER >= sizeof(SmallBlocks*) && SLAB_HEADER % SMALL_BLOCK_STEP == 0);

// Taking and giving must round alike, or a block would land in the wrong list. 10 bytes make 3
// steps (12 bytes); 1 byte is raised to 8 and makes 2, so free_[0] stays unused.
std::size_t stepsOf(std::size_t bytes) {
    return (std::max(bytes, SMALL_BLOCK_LEAST) + SMALL_BLOCK_STEP - 1) / SMALL_BLOCK_STEP;
}

SmallBlocks*& slabOwner(void* slab) { return *static_cast<SmallBlocks**>(slab); }

// Clears the low 16 bits of the address, which works only because each slab is aligned to its 64
// KiB size.
void* slabOf(void* block) {
    return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(block) &
                                   ~(std::uintptr_t{SMALL_BLOCK_SLAB} - 1));
}

// The store of the arrays made where no scene is bound; it lives as long as
// the process, since such arrays may be freed as late as that.
struct ProcessBlocks {
    std::mutex lock;
    SmallBlocks blocks;
};
ProcessBlocks& processBlocks() {
    static ProcessBlocks* const process = new ProcessBlocks;
    return *process;
}

} // namespace

constexpr std::size_t GROUP_BYTES = SMALL_BLOCK_SLAB * SMALL_BLOCK_SLABS_AT_ONCE;

SmallBlocks::~SmallBlocks() {
    for (void* group : groups_) ::operator delete (group, std::align_val_t{SMALL_BLOCK_SLAB});
}

void* SmallBlocks::take(std::size_t bytes) {
    const std::size_t steps = stepsOf(bytes);
    if (void* const block = free_[steps - 1]) {
        std::memcpy(&free_[steps - 1], block, sizeof block);
        return block;
    }
    const std::size_t size = steps * SMALL_BLOCK_STEP;
    if (static_cast<std::size_t>(end_ - next_) < size) {
        // The rest of the slab goes to the blocks that fit it.
        if (next_ && end_ - next_ >= static_cast<std::ptrdiff_t>(SMALL_BLOCK_LEAST))
            give(next_, static_cast<std::size_t>(end_ - next_));
        if (nextSlab_ == slabsEnd_) {
            // Growing the list before allocating means push_back cannot throw and lose the new
            // group.
            if (groups_.size() == groups_.capacity()) groups_.reserve(groups_.size() * 2 + 16);
            void* const group = ::operator new (GROUP_BYTES, std::align_val_t{SMALL_BLOCK_SLAB});
            groups_.push_back(group);
            nextSlab_ = static_cast<char*>(group);
            slabsEnd_ = nextSlab_ + GROUP_BYTES;
        }
        void* const slab = nextSlab_;
        nextSlab_ += SMALL_BLOCK_SLAB;
        ++slabCount_;
        slabOwner(slab) = this;
        next_ = static_cast<char*>(slab) + SLAB_HEADER;
        end_ = static_cast<char*>(slab) + SMALL_BLOCK_SLAB;
    }
    void* const block = next_;
    next_ += size;
    return block;
}

void SmallBlocks::give(void* block, std::size_t bytes) noexcept {
    const std::size_t steps = stepsOf(bytes);
    // Copied as bytes because a block is only sure to be aligned to 4, less than a 64-bit pointer
    // needs.
    std::memcpy(block, &free_[steps - 1], sizeof block);
    free_[steps - 1] = block;
}

void* takeSmallBlock(std::size_t bytes) {
    if (SceneState* const bound = boundScene) return bound->shapes.blocks.take(bytes);
    ProcessBlocks& process = processBlocks();
    const std::lock_guard<std::mutex> held(process.lock);
    return process.blocks.take(bytes);
}

void giveSmallBlock(void* block, std::size_t bytes) noexcept {
    // An array that never allocated passes null here from its destructor, and null has no slab
    // header to read.
    if (!block) return;
    SmallBlocks* const owner = slabOwner(slabOf(block));
    ProcessBlocks& process = processBlocks();
    if (owner != &process.blocks) return owner->give(block, bytes);
    const std::lock_guard<std::mutex> held(process.lock);
    process.blocks.give(block, bytes);
}
