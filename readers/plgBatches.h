#pragma once
// The lines of a long PLG representation read and parsed by several
// threads: the lines are taken from the input CHUNK_LINES at a time, in the
// file's order, by one thread at a time, which then parses them into their
// numbers (what depends on nothing else); the calling thread adds what
// they say to the Rep, chunk after chunk in the file's order.
#include <algorithm>
#include <cstddef>
#include <memory>

#include "base/pipeline.h"
#include "readers/lines.h"
#include "readers/plgReader.h"
#include "readers/readingState.h"
#include "scene/pool.h"
#include "scene/sceneState.h"

inline constexpr std::size_t CHUNK_LINES = 1024;
// Chunks read ahead of the one being added, for each thread.
inline constexpr std::size_t CHUNKS_PER_THREAD = 4;

// The lines of one chunk as read, and parsed: Parsed per line, and what
// the chunk's lines parse into besides (the polygons' indices).
template <class Parsed, class ChunkData> struct LineChunk {
    struct Line {
        char text[PLG_LINE_SIZE];
    };
    Line lines[CHUNK_LINES];
    Parsed parsed[CHUNK_LINES];
    ChunkData data;
    std::size_t count = 0;
    std::size_t first = 0;     // the number of the chunk's first line
    std::size_t bytesLeft = 0; // what the input had left after the chunk
    TextMark mark;             // where the input stood before the chunk
};

struct NoChunkData {
    void prepare() {}
    void clear() {}
};

enum class BatchResult { DONE, FAILED, NO_ROOM, PART };

// Reads `total` lines of one kind in chunks on up to `threads` threads (at
// least two), CHUNKS_PER_THREAD chunks a thread at most ahead of the one
// that the calling thread adds. A thread takes the next chunk of lines
// from the input and parses them with parse(text, parsed, chunkData),
// which allocates nothing. The calling thread adds the lines chunk by
// chunk in order with add(chunk), which loops over the chunk's lines itself
// (so that the adding of a line is compiled into that loop) and returns how
// many it added: fewer than the chunk's count when a line could not be
// added (storage ran out, or the line fails). A file that ends early ends
// the lines there.
// NO_ROOM, before any line is read, when there is no storage for the
// chunks: the caller then reads the lines one by one. PART when a line
// could not be added: the storage of the chunks and the threads is given
// back, the input is read again from the line after the last one added
// (which the file must allow: FAILED otherwise), and `added` tells how
// many were; the caller reads the rest one by one, as one thread would
// have, so that threads that ran short of storage keep what one thread
// keeps.
template <class Parsed, class ChunkData, class Parse, class Add>
BatchResult readInBatches(TextInput& in, std::size_t total, int threads, Parse parse, Add add,
                          std::size_t& added) {
    using Chunk = LineChunk<Parsed, ChunkData>;
    const auto threadCount = static_cast<std::size_t>(std::max(threads, 2));
    const std::size_t ring = CHUNKS_PER_THREAD * threadCount;
    std::unique_ptr<Chunk[]> chunks;
    if (!tryGrow(true, [&] {
            chunks = std::make_unique<Chunk[]>(ring);
            for (std::size_t c = 0; c < ring; ++c) chunks[c].data.prepare();
        }))
        return BatchResult::NO_ROOM;
    OrderedPipeline pipeline;
    // Freed storage is there to be taken again: the test budget gets back
    // what it gave for it.
    const auto giveBack = [&](std::unique_ptr<Chunk[]>& storage, int allocations) {
        storage.reset();
        pipeline = OrderedPipeline{};
        for (int k = 0; k < allocations; ++k) giveBackAllocation();
    };
    if (!tryGrow(true, [&] { pipeline.reserve(threadCount - 1, ring); })) {
        giveBack(chunks, 1);
        return BatchResult::NO_ROOM;
    }

    std::size_t linesRead = 0; // by the one thread at a time that takes a chunk
    // The line that could not be added: its chunk's mark, first line and
    // the lines of the chunk added before it.
    TextMark stopMark;
    std::size_t stopFirst = 0, stopAdded = 0;
    // The lines are this conversion's: a thread that reads them notes a
    // "##MULTI" line in its state and asks it whether warnings are on.
    ReadingState& conversionReading = reading();
    SceneState& conversionScene = scene();
    const bool whole = runPipeline(
        pipeline,
        [&](std::size_t, std::size_t slot) {
            const ReadingBinding readingBound(conversionReading);
            const SceneBinding sceneBound(conversionScene);
            Chunk& chunk = chunks[slot];
            chunk.mark = markText(in);
            const std::size_t wanted = std::min(CHUNK_LINES, total - linesRead);
            std::size_t count = 0;
            bool ended = false;
            while (count < wanted && !ended) {
                if (readPlgLine(chunk.lines[count].text, in))
                    ++count;
                else
                    ended = true;
            }
            chunk.count = count;
            chunk.first = linesRead;
            linesRead += count;
            chunk.bytesLeft = bytesLeft(in);
            return ended || linesRead == total;
        },
        [&](std::size_t, std::size_t slot) {
            const ReadingBinding readingBound(conversionReading);
            const SceneBinding sceneBound(conversionScene);
            Chunk& chunk = chunks[slot];
            chunk.data.clear(); // keeps its storage for the next chunk
            for (std::size_t j = 0; j < chunk.count; ++j)
                parse(chunk.lines[j].text, chunk.parsed[j], chunk.data);
        },
        [&](std::size_t, std::size_t slot) {
            Chunk& chunk = chunks[slot];
            const std::size_t done = add(chunk);
            if (done == chunk.count) return true;
            stopMark = chunk.mark;
            stopFirst = chunk.first;
            stopAdded = done;
            return false;
        },
        noteStorageExhausted);
    giveBack(chunks, 2);
    if (whole) return BatchResult::DONE;
    // Back to the line that could not be added: the chunk's start, then
    // past the lines of the chunk that were.
    if (!rewindText(in, stopMark)) return BatchResult::FAILED;
    char skipped[PLG_LINE_SIZE];
    for (std::size_t j = 0; j < stopAdded; ++j)
        if (!readPlgLine(skipped, in)) return BatchResult::FAILED;
    added = stopFirst + stopAdded;
    return BatchResult::PART;
}
