#pragma once
// Long lists written in blocks. A block is a run of consecutive items of one
// list, formatted into its own buffer; the buffers go to the Output in list
// order, so the text is the same however many threads format the blocks.
#include <cstddef>
#include <functional>
#include <memory>

struct Output;

// A growable text buffer that is written through raw pointers: room(n)
// gives space for n more characters at the end, commit(end) keeps what was
// written up to end.
class TextBuffer {
  public:
    [[nodiscard]] char* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_.get() + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    [[nodiscard]] const char* data() const { return data_.get(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

  private:
    void grow(std::size_t n);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Lists shorter than this are formatted by the calling thread alone: below
// it, starting a thread costs more than it saves (bench/run.sh measures
// the break-even point).
inline constexpr std::size_t PARALLEL_MIN_ITEMS = 50000;
// Items per block of a list formatted by several threads.
inline constexpr std::size_t BLOCK_ITEMS = 16384;
// The calling thread hands its buffer to the Output each time it holds
// this much.
inline constexpr std::size_t CHUNK_SIZE = 256 * 1024;

// Formats blockCount blocks, block b by formatBlock(b, buffer), and writes
// them to out in order. With threads above 1, up to that many threads
// format blocks at once (the calling thread among them), at most two
// blocks per thread ahead of the one being written.
void writeBlocks(Output& out, int threads, std::size_t blockCount,
                 const std::function<void(std::size_t, TextBuffer&)>& formatBlock);
