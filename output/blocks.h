#pragma once
// Long lists written in blocks. A block is a run of consecutive items of one
// list, formatted into a buffer; the buffers go to the Output in list
// order, so the text is the same however many threads format the blocks.
//
// Buffers never grow while the scene is written: the writing needs no
// storage that the reading may have used up. The calling thread's buffer
// is had with the Output's, before the reading; the threads' buffers are
// had when a list is written, and without them the calling thread writes
// the list alone.
#include <cstddef>
#include <functional>
#include <memory>

#include "base/parallel.h"

struct Output;

// The most characters one item of a list may take: a face of 255 indices.
inline constexpr std::size_t MAX_ITEM_ROOM = 8192;

// A text buffer of fixed capacity written through raw pointers: room(n)
// gives space for n more characters at the end (n at most MAX_ITEM_ROOM),
// commit(end) keeps what was written up to end. With a target, a full
// buffer is handed to the target's Output and begins again; without one,
// a buffer that has no room left is marked overflowed and what is written
// after that is dropped.
class TextBuffer {
  public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Storage for capacity characters; false when storage runs out. The
    // buffer then has only its own small room, MAX_ITEM_ROOM: enough for a
    // buffer with a target, which hands on each item in turn (the Output's
    // own), not for a thread's block, which must hold the whole block.
    bool allocate(std::size_t capacity);
    void setTarget(Output* target) { target_ = target; }

    [[nodiscard]] char* room(std::size_t n) {
        if (capacity() - size_ >= n && !overflowed_) return writable() + size_;
        return fullRoom(n);
    }
    void commit(const char* end) {
        if (!overflowed_) size_ = static_cast<std::size_t>(end - writable());
    }
    [[nodiscard]] const char* data() const { return heap_ ? heap_.get() : own_; }
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool overflowed() const { return overflowed_; }
    // Hands what the buffer holds to its target.
    void flush();
    void clear() {
        size_ = 0;
        overflowed_ = false;
    }
    // Marks a thread's block as one that did not fit, so that the calling
    // thread formats it again (for a block that needs tables only the
    // calling thread may use); what is written after that is dropped.
    void leaveToCaller() { overflowed_ = true; }

  private:
    [[nodiscard]] char* writable() { return heap_ ? heap_.get() : own_; }
    [[nodiscard]] std::size_t capacity() const { return heap_ ? heapCapacity_ : sizeof own_; }
    char* fullRoom(std::size_t n);

    std::unique_ptr<char[]> heap_;
    std::size_t heapCapacity_ = 0;
    std::size_t size_ = 0;
    bool overflowed_ = false;
    Output* target_ = nullptr;
    char own_[MAX_ITEM_ROOM];
};

// Items per block of a list formatted by several threads.
inline constexpr std::size_t BLOCK_ITEMS = 16384;
// The calling thread hands its buffer to the Output each time it holds
// this much.
inline constexpr std::size_t CHUNK_SIZE = 256 * 1024;
// The buffer of a block formatted by a thread. A block whose text does not
// fit (numbers of hundreds of digits, long faces) is formatted again by the
// calling thread when its turn comes.
inline constexpr std::size_t BLOCK_BUFFER_SIZE = 1024 * 1024;

// The number of blocks of a list of `count` items: one for a short list or
// a single thread, BLOCK_ITEMS items each for a long one.
[[nodiscard]] inline std::size_t blocksFor(std::size_t count, int threads) {
    if (threads <= 1 || count < PARALLEL_MIN_ITEMS) return count > 0 ? 1 : 0;
    return (count + BLOCK_ITEMS - 1) / BLOCK_ITEMS;
}

// Formats blockCount blocks, block b by formatBlock(b, buffer), and writes
// them to out in order. With threads above 1, up to that many threads
// format blocks at once (the calling thread among them), at most two
// blocks per thread ahead of the one being written.
void writeBlocks(Output& out, int threads, std::size_t blockCount,
                 const std::function<void(std::size_t, TextBuffer&)>& formatBlock);
