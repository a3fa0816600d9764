#pragma once
// The lines of a long PLG representation read and parsed in chunks, by
// several threads where there are: the lines are taken from the input
// CHUNK_LINES at a time, in the file's order, by one thread at a time, as
// one block of their bytes (the plain lines that the input's buffer holds
// copied at once, any other read as readPlgLine reads it); the threads
// then parse the chunks into what their lines say, in the form in which
// the Rep keeps it, and the calling thread adds the chunks to the Rep one
// after the other in the file's order, mostly by copying them in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/pipeline.h"
#include "readers/lines.h"
#include "readers/plgReader.h"
#include "readers/readingState.h"
#include "scene/pool.h"
#include "scene/sceneState.h"
#include "scene/text.h"

inline constexpr std::size_t CHUNK_LINES = 1024;
// Chunks read ahead of the one being added, for each thread.
inline constexpr std::size_t CHUNKS_PER_THREAD = 4;

// The lines of one chunk as taken, and what the threads parse them into
// (ChunkData, whose parse(chunk) reads them).
template <class ChunkData> struct LineChunk {
    // The bytes of the lines taken, each meaningful line ending with a NUL;
    // the comment lines and blank lines among them are passed over.
    char text[CHUNK_LINES * PLG_LINE_SIZE];
    std::uint32_t starts[CHUNK_LINES]; // where each meaningful line begins in text
    ChunkData data;
    std::size_t count = 0;
    std::size_t used = 0;      // the bytes of text that the lines fill
    std::size_t first = 0;     // the number of the chunk's first line
    std::size_t bytesLeft = 0; // what the input had left after the chunk
    TextMark mark;             // where the input stood before the chunk

    [[nodiscard]] char* line(std::size_t j) { return text + starts[j]; }
    // The end of the bytes that the lines fill, past the NUL of the last.
    [[nodiscard]] const char* end() const { return text + used; }
};

// Whether a line, NUL-terminated where its line feed was, is one that
// readPlgLine returns: something other than white space before a comment.
// A "##MULTI" line is noted on the way, as readPlgLine notes it.
[[nodiscard]] inline bool meaningfulPlgLine(const char* line) {
    const char c = *line;
    if (c != '#' && c != '\0' && !isCSpace(c)) return true;
    if (c == '#' && equalsIgnoreCase(line, "##MULTI")) reading().plg.multiRep = true;
    while (isCSpace(*line)) ++line;
    return *line != '\0' && *line != '#';
}

// Takes up to wanted meaningful lines, as readPlgLine would read them one
// by one, into the chunk; true when the file has ended. The plain lines
// that the buffer holds (see plainBytesAhead) are found with memchr and
// copied at once, as they are, comments and all: the threads cut the
// comments of the lines they parse. Any other line is read by readPlgLine.
template <class ChunkData>
bool takePlgLines(TextInput& in, LineChunk<ChunkData>& chunk, std::size_t wanted) {
    constexpr std::size_t ROOM = sizeof chunk.text;
    std::size_t used = 0;
    std::size_t count = 0;
    while (count < wanted) {
        if (!in.lineCut) { // a line's rest after a cut is readPlgLine's to warn about
            char* const begin = reinterpret_cast<char*>(in.buffer + in.position);
            const char* const plainEnd = begin + plainBytesAhead(in);
            char* p = begin;
            long lines = 0;
            while (count < wanted &&
                   ROOM - used - static_cast<std::size_t>(p - begin) >= PLG_LINE_SIZE) {
                const std::size_t ahead = static_cast<std::size_t>(plainEnd - p);
                auto* feed =
                    static_cast<char*>(std::memchr(p, '\n', std::min(ahead, PLG_LINE_SIZE - 1)));
                if (!feed) break;
                *feed = '\0';
                ++lines;
                if (meaningfulPlgLine(p))
                    chunk.starts[count++] =
                        static_cast<std::uint32_t>(used + static_cast<std::size_t>(p - begin));
                p = feed + 1;
            }
            const auto bytes = static_cast<std::size_t>(p - begin);
            std::memcpy(chunk.text + used, begin, bytes);
            used += bytes;
            takePlainLines(in, bytes, lines, PLG_LINE_SIZE);
            if (count == wanted) break;
        }
        if (ROOM - used < PLG_LINE_SIZE) break; // the chunk is full
        auto& line = *reinterpret_cast<char(*)[PLG_LINE_SIZE]>(chunk.text + used);
        if (!readPlgLine(line, in)) {
            chunk.count = count;
            chunk.used = used;
            return true;
        }
        chunk.starts[count++] = static_cast<std::uint32_t>(used);
        used += std::strlen(line) + 1;
    }
    chunk.count = count;
    chunk.used = used;
    return false;
}

enum class BatchResult { DONE, FAILED, NO_ROOM, PART };

// Reads `total` lines of one kind in chunks on up to `threads` threads
// (the calling thread alone for one), CHUNKS_PER_THREAD chunks a thread at
// most ahead of the one that the calling thread adds. A thread takes the next chunk of lines
// from the input and parses them with chunk.data.parse(chunk), which
// allocates nothing. The calling thread adds the chunks in order with
// add(chunk), which returns how many of its lines it added: fewer than the
// chunk's count when a line could not be added (storage ran out, or the
// line fails). A file that ends early ends the lines there.
// NO_ROOM, before any line is read, when there is no storage for the
// chunks: the caller then reads the lines one by one. PART when a line
// could not be added: the storage of the chunks and the threads is given
// back, the input is read again from the line after the last one added
// (which the file must allow: FAILED otherwise), and `added` tells how
// many were; the caller reads the rest one by one, as one thread would
// have, so that threads that ran short of storage keep what one thread
// keeps.
template <class ChunkData, class Prepare, class Add>
BatchResult readInBatches(TextInput& in, std::size_t total, int threads, Prepare prepare, Add add,
                          std::size_t& added) {
    using Chunk = LineChunk<ChunkData>;
    const auto threadCount = static_cast<std::size_t>(std::max(threads, 1));
    // With no helper thread one chunk is in flight at a time.
    const std::size_t ring = threadCount == 1 ? 1 : CHUNKS_PER_THREAD * threadCount;
    std::unique_ptr<Chunk[]> chunks;
    if (!tryGrow(true, [&] {
            chunks = std::make_unique_for_overwrite<Chunk[]>(ring);
            for (std::size_t c = 0; c < ring; ++c) prepare(chunks[c].data);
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
            const bool ended = takePlgLines(in, chunk, std::min(CHUNK_LINES, total - linesRead));
            chunk.first = linesRead;
            linesRead += chunk.count;
            chunk.bytesLeft = bytesLeft(in);
            return ended || linesRead == total;
        },
        [&](std::size_t, std::size_t slot) {
            const ReadingBinding readingBound(conversionReading);
            const SceneBinding sceneBound(conversionScene);
            Chunk& chunk = chunks[slot];
            chunk.data.parse(chunk);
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
