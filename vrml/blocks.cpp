#include "vrml/blocks.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "vrml/output.h"

void TextBuffer::grow(std::size_t n) {
    const std::size_t wanted = std::max({size_ + n, 2 * capacity_, std::size_t{65536}});
    auto bigger = std::make_unique_for_overwrite<char[]>(wanted); // written before read
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = wanted;
}

namespace {

void writeBuffer(Output& out, TextBuffer& buffer) {
    out.putBlock(std::string_view(buffer.data(), buffer.size()));
    buffer.clear();
}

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
    };
    std::vector<Slot> slots;
    std::vector<char> ready; // per slot: its block is formatted
};

} // namespace

void writeBlocks(Output& out, int threads, std::size_t blockCount,
                 const std::function<void(std::size_t, TextBuffer&)>& formatBlock) {
    if (threads <= 1 || blockCount <= 1) {
        TextBuffer buffer;
        for (std::size_t b = 0; b < blockCount; ++b) {
            formatBlock(b, buffer);
            if (buffer.size() >= CHUNK_SIZE) writeBuffer(out, buffer);
        }
        writeBuffer(out, buffer);
        return;
    }
    const auto workers = static_cast<std::size_t>(
                             std::min<std::size_t>(static_cast<std::size_t>(threads), blockCount)) -
                         1;
    BlockQueue queue;
    queue.slots.resize(2 * (workers + 1));
    queue.ready.assign(queue.slots.size(), 0);
    const std::size_t slots = queue.slots.size();

    // Takes the next block when one is left and its slot is free; formats it.
    // Called with the lock held; returns with it held.
    const auto formatNext = [&](std::unique_lock<std::mutex>& held) {
        const std::size_t b = queue.next++;
        TextBuffer& slot = queue.slots[b % slots].buffer;
        held.unlock();
        formatBlock(b, slot);
        held.lock();
        queue.ready[b % slots] = 1;
        queue.changed.notify_all();
    };
    const auto canTake = [&] {
        return queue.next < blockCount && queue.next < queue.written + slots;
    };

    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (std::size_t w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            std::unique_lock<std::mutex> held(queue.lock);
            for (;;) {
                queue.changed.wait(held, [&] { return queue.next >= blockCount || canTake(); });
                if (queue.next >= blockCount) return;
                formatNext(held);
            }
        });
    }
    for (std::size_t b = 0; b < blockCount; ++b) {
        std::unique_lock<std::mutex> held(queue.lock);
        // While block b is not formatted yet, help with the next one.
        while (!queue.ready[b % slots]) {
            if (canTake())
                formatNext(held);
            else
                queue.changed.wait(held);
        }
        held.unlock();
        writeBuffer(out, queue.slots[b % slots].buffer);
        held.lock();
        queue.ready[b % slots] = 0;
        ++queue.written;
        queue.changed.notify_all();
    }
    for (std::thread& t : pool) t.join();
}
