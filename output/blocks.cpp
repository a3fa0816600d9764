#include "output/blocks.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/pipeline.h"
#include "output/output.h"
#include "scene/pool.h"

bool TextBuffer::allocate(std::size_t capacity) {
    if (capacity <= sizeof own_) return true;
    // Not taken from the reading's test budget: the writing's own storage.
    if (!tryGrow(false, [&] { heap_ = std::make_unique_for_overwrite<char[]>(capacity); }))
        return false;
    heapCapacity_ = capacity;
    size_ = 0;
    return true;
}

void TextBuffer::flush() {
    if (target_ && size_ > 0) target_->putBlock(std::string_view(data(), size_));
    size_ = 0;
}

char* TextBuffer::fullRoom(std::size_t n) {
    if (target_ && !overflowed_) {
        flush();
        if (capacity() >= n) return writable();
    }
    overflowed_ = true;
    return own_; // written and dropped
}

namespace {

// The calling thread alone, into the Output's own buffer.
void writeInOrder(Output& out, std::size_t blockCount,
                  const std::function<void(std::size_t, TextBuffer&)>& formatBlock) {
    TextBuffer& buffer = out.scratch();
    for (std::size_t b = 0; b < blockCount; ++b) {
        formatBlock(b, buffer);
        if (buffer.size() >= CHUNK_SIZE) buffer.flush();
    }
    buffer.flush();
}

// The buffer of one block in flight, on cache lines of its own: the
// threads write their buffers' sizes item by item.
struct alignas(64) BlockSlot {
    TextBuffer buffer;
};

} // namespace

void writeBlocks(Output& out, int threads, std::size_t blockCount,
                 const std::function<void(std::size_t, TextBuffer&)>& formatBlock) {
    const std::size_t workers =
        std::min(static_cast<std::size_t>(std::max(threads, 1)), blockCount) - (blockCount > 0);
    if (workers == 0) {
        writeInOrder(out, blockCount, formatBlock);
        return;
    }
    std::vector<std::unique_ptr<BlockSlot>> slots;
    const std::size_t slotCount = 2 * (workers + 1);
    for (std::size_t s = 0; s < slotCount; ++s) {
        auto slot = std::unique_ptr<BlockSlot>();
        if (!tryGrow(true, [&] { slot = std::make_unique<BlockSlot>(); }) ||
            !slot->buffer.allocate(BLOCK_BUFFER_SIZE) || !tryAppend(slots, std::move(slot))) {
            writeInOrder(out, blockCount, formatBlock); // no room for the threads' buffers
            return;
        }
    }
    OrderedPipeline pipeline;
    if (!tryGrow(true, [&] { pipeline.reserve(workers, slotCount); })) {
        writeInOrder(out, blockCount, formatBlock);
        return;
    }
    // Every block is used (use never stops the run): nothing to learn from
    // its result.
    (void)runPipeline(
        pipeline, [&](std::size_t b, std::size_t) { return b + 1 == blockCount; },
        [&](std::size_t b, std::size_t s) {
            TextBuffer& buffer = slots[s]->buffer;
            buffer.clear();
            formatBlock(b, buffer);
        },
        [&](std::size_t b, std::size_t s) {
            const TextBuffer& buffer = slots[s]->buffer;
            if (buffer.overflowed()) {
                // Its text did not fit: formatted again here, straight out.
                TextBuffer& own = out.scratch();
                formatBlock(b, own);
                own.flush();
            } else {
                out.putBlock(std::string_view(buffer.data(), buffer.size()));
            }
            return true;
        },
        noteStorageExhausted);
}
