#include "output/blocks.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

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

// The blocks in flight: slot b % slots.size() holds block b from the time a
// thread takes it until the calling thread has written it.
struct BlockQueue {
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;    // the next block that no thread has taken
    std::size_t written = 0; // blocks written so far
    // Each buffer on its own cache lines: the threads write their buffers'
    // sizes item by item.
    struct alignas(64) Slot {
        TextBuffer buffer;
        bool ready = false; // its block is formatted
    };
    std::vector<std::unique_ptr<Slot>> slots;
};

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

} // namespace

void writeBlocks(Output& out, int threads, std::size_t blockCount,
                 const std::function<void(std::size_t, TextBuffer&)>& formatBlock) {
    const std::size_t workers =
        std::min(static_cast<std::size_t>(std::max(threads, 1)), blockCount) - (blockCount > 0);
    if (workers == 0) {
        writeInOrder(out, blockCount, formatBlock);
        return;
    }
    BlockQueue queue;
    const std::size_t slots = 2 * (workers + 1);
    for (std::size_t s = 0; s < slots; ++s) {
        auto slot = std::unique_ptr<BlockQueue::Slot>();
        if (!tryGrow(true, [&] { slot = std::make_unique<BlockQueue::Slot>(); }) ||
            !slot->buffer.allocate(BLOCK_BUFFER_SIZE) || !tryAppend(queue.slots, std::move(slot))) {
            writeInOrder(out, blockCount, formatBlock); // no room for the threads' buffers
            return;
        }
    }

    // Takes the next block (its slot is free); formats it. Called with the
    // lock held; returns with it held.
    const auto formatNext = [&](std::unique_lock<std::mutex>& held) {
        const std::size_t b = queue.next++;
        BlockQueue::Slot& slot = *queue.slots[b % slots];
        held.unlock();
        slot.buffer.clear();
        formatBlock(b, slot.buffer);
        held.lock();
        slot.ready = true;
        queue.changed.notify_all();
    };
    const auto canTake = [&] {
        return queue.next < blockCount && queue.next < queue.written + slots;
    };

    std::vector<std::thread> pool;
    if (!tryGrow(true, [&] { pool.reserve(workers); })) {
        writeInOrder(out, blockCount, formatBlock);
        return;
    }
    for (std::size_t w = 0; w < workers; ++w) {
        // A thread the system refuses is one helper fewer.
        if (!tryStartThread(pool, [&] {
                std::unique_lock<std::mutex> held(queue.lock);
                for (;;) {
                    queue.changed.wait(held, [&] { return queue.next >= blockCount || canTake(); });
                    if (queue.next >= blockCount) return;
                    formatNext(held);
                }
            }))
            break;
    }
    for (std::size_t b = 0; b < blockCount; ++b) {
        std::unique_lock<std::mutex> held(queue.lock);
        BlockQueue::Slot& slot = *queue.slots[b % slots];
        // While block b is not formatted yet, help with the next one.
        while (!slot.ready) {
            if (canTake())
                formatNext(held);
            else
                queue.changed.wait(held);
        }
        held.unlock();
        if (slot.buffer.overflowed()) {
            // Its text did not fit: formatted again here, straight out.
            TextBuffer& own = out.scratch();
            formatBlock(b, own);
            own.flush();
        } else {
            out.putBlock(std::string_view(slot.buffer.data(), slot.buffer.size()));
        }
        held.lock();
        slot.ready = false;
        ++queue.written;
        queue.changed.notify_all();
    }
    for (std::thread& t : pool) t.join();
}
