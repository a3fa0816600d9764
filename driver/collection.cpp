/*
 * Converts many worlds in one run, several at a time, while keeping the error output as orderly as
 * a serial run. convertCollection first works out every output name, refuses clashes, creates the
 * output folder and reports on the command line. Its workers then draw worlds and thread shares
 * from one WorldQueue, each writing its results into that world's own slot. A world's error text
 * passes through a WorldStream into the shared WorldMessages, which releases it in command-line
 * order. A worker must close the world's stream before calling finish, and gives its threads back
 * last. Once all workers are joined, the results are folded into one summary line and one exit
 * status.
 */
#include "driver/collection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/conversion.h"
#include "driver/formats.h"
#include "driver/options.h"
#include "driver/run.h"
#include "readers/warnings.h"
#include "scene/pool.h"

namespace {

// Each world's messages, handed on to the run's error stream in
// command-line order: the oldest world that has not finished writes
// through at once, the others are held until every world before them has
// finished. What is held in memory stays under HELD_LIMIT in all: past it,
// the world that writes moves what it holds to one shared temporary file.
class WorldMessages {
  public:
    static constexpr std::size_t HELD_LIMIT = std::size_t{1} << 20;

    // Keeps a reference to the list of names, so that list must outlive this object. worlds_ gets
    // its full size here and is not resized, which keeps references to its elements valid.
    WorldMessages(std::FILE* err, const std::vector<const char*>& worlds)
        : err_(err), names_(worlds), worlds_(worlds.size()) {}
    ~WorldMessages() {
        if (spill_) std::fclose(spill_);
    }
    WorldMessages(const WorldMessages&) = delete;
    WorldMessages& operator=(const WorldMessages&) = delete;

    // Safe to call from several workers, because the lock also covers the writes to err_: a name
    // and the message after it cannot be split by another world's text. Empty text returns early,
    // so it does not cause a world's name to be printed.
    void write(std::size_t world, std::string_view bytes) {
        if (bytes.empty()) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        Held& held = worlds_[world];
        if (world == oldest_) {
            if (!held.said) sayName(world);
            held.said = true;
            std::fwrite(bytes.data(), 1, bytes.size(), err_);
            return;
        }
        // The name is not printed yet: release prints it when this world's turn comes, and the
        // flag tells it that there is something to print.
        held.said = true;
        held.memory.append(bytes);
        held_ += bytes.size();
        if (held_ > HELD_LIMIT) spill(held);
    }

    // The world has said all it will say.
    void finish(std::size_t world) {
        const std::lock_guard<std::mutex> lock(mutex_);
        worlds_[world].finished = true;
        // A loop, because later worlds may have finished earlier. With worlds 1 and 2 done while 0
        // still runs, finish(0) releases 1, then 2, then whatever world 3 holds so far; world 3
        // then writes through if it is still running.
        while (oldest_ < worlds_.size() && worlds_[oldest_].finished) {
            ++oldest_;
            if (oldest_ < worlds_.size()) release(oldest_);
        }
    }

  private:
    // What one world has said so far. Its text in order is the spilled pieces followed by memory,
    // so memory may move to the file only as a whole and as the newest piece.
    struct Held {
        std::vector<std::pair<long, std::size_t>> spilled; // pieces of the file, in order
        std::string memory;                                // what follows them
        // Set by the first message. For the oldest world it also means that the name has been
        // printed and must not be repeated.
        bool said = false;
        bool finished = false;
    };

    void sayName(std::size_t world) { std::fprintf(err_, "quendarl: %s\n", names_[world]); }

    // Moves all of one world's memory to the end of the shared file. On any failure the text stays
    // in memory and no piece is recorded, so nothing is lost or printed twice; the next write over
    // the limit tries again.
    void spill(Held& held) {
        if (!spill_) spill_ = std::tmpfile();
        if (!spill_) return; // kept in memory
        // release leaves the file position wherever it last read, so each piece has to seek to the
        // end first or it would overwrite another world's text.
        if (std::fseek(spill_, 0, SEEK_END) != 0) return;
        const long at = std::ftell(spill_);
        if (at < 0 ||
            std::fwrite(held.memory.data(), 1, held.memory.size(), spill_) != held.memory.size())
            return;
        // Pieces of different worlds lie interleaved in the file, so each is remembered by its
        // offset and length.
        held.spilled.emplace_back(at, held.memory.size());
        held_ -= held.memory.size();
        // Swapping with an empty string gives the allocation back; clear would usually keep the
        // capacity, and memory use would not fall.
        std::string().swap(held.memory);
    }

    // Writes what the world, now the oldest, holds: it writes through from
    // here on.
    void release(std::size_t world) {
        Held& held = worlds_[world];
        // A silent world gets no name line here. If it speaks later, write finds said still false
        // and prints the name then.
        if (!held.said) return;
        sayName(world);
        char buffer[1 << 16];
        for (const auto& [at, size] : held.spilled) {
            // The C library requires a flush or a seek between writing a stream and reading it.
            if (std::fflush(spill_) != 0 || std::fseek(spill_, at, SEEK_SET) != 0) break;
            for (std::size_t left = size; left > 0;) {
                const std::size_t n = std::fread(buffer, 1, std::min(left, sizeof buffer), spill_);
                if (n == 0) break;
                std::fwrite(buffer, 1, n, err_);
                left -= n;
            }
        }
        held.spilled.clear();
        std::fwrite(held.memory.data(), 1, held.memory.size(), err_);
        held_ -= held.memory.size();
        std::string().swap(held.memory);
    }

    std::mutex mutex_;
    std::FILE* err_;
    const std::vector<const char*>& names_;
    std::vector<Held> worlds_;
    // Worlds before this index have finished and been printed. It equals worlds_.size() once all
    // are done.
    std::size_t oldest_ = 0;
    // Bytes in the memory strings of all worlds together; spilled bytes are not counted.
    std::size_t held_ = 0;
    std::FILE* spill_ = nullptr;
};

// A stream whose text goes to one world's messages.
struct WorldStream {
    // Both this struct and the messages it points to must outlive the FILE opened on it, since
    // closing that FILE may still deliver buffered text.
    WorldMessages* messages;
    std::size_t world;
};

ssize_t writeWorldStream(void* cookie, const char* bytes, std::size_t size) {
    const auto* stream = static_cast<const WorldStream*>(cookie);
    stream->messages->write(stream->world, std::string_view(bytes, size));
    // Reports the full size as written, so the stream sees no error and does not drop or retry
    // text.
    return static_cast<ssize_t>(size);
}

std::FILE* openWorldStream(WorldStream* stream) {
    cookie_io_functions_t functions{};
    // With no close function set, fclose flushes the text but leaves the WorldStream to its owner.
    functions.write = writeWorldStream;
    return fopencookie(stream, "w", functions);
}

// Hands out the worlds in command-line order, and the threads each may use.
class WorldQueue {
  public:
    WorldQueue(std::size_t count, int budget) : count_(count), budget_(budget) {}

    bool take(std::size_t& world, int& threads) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (next_ == count_) return false;
        world = next_++;
        // count_ - world includes the world being taken, so it is at least 1 and the last world
        // can have everything that is free.
        threads = threadsForWorld(budget_, inUse_, count_ - world);
        inUse_ += threads;
        return true;
    }

    // Must be called once for each successful take, with the number it handed out, or later worlds
    // get too small a share.
    void giveBack(int threads) {
        const std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= threads;
    }

  private:
    std::mutex mutex_;
    std::size_t next_ = 0;
    const std::size_t count_;
    const int budget_;
    int inUse_ = 0;
};

void writeCommandLineWarning(void* context, std::string_view line) {
    auto* err = static_cast<std::FILE*>(context);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fputc('\n', err);
}

void dropCommandLineWarning(void*, std::string_view) {}

// Says what the command line passed over, before any world; true when
// anything counts as a warning.
bool reportCollectionCommandLine(const Options& options, std::FILE* err) {
    WarningState state;
    WarningState* const previous = boundWarnings;
    // The warnings are counted in a local state, so the earlier binding has to be restored before
    // returning or the pointer would dangle.
    boundWarnings = &state;
    installWarningSink(options.warnings ? WarningSink{writeCommandLineWarning, err}
                                        : WarningSink{dropCommandLineWarning, nullptr});
    reportCommandLine(options, err);
    const bool warned = warningCount() > 0;
    boundWarnings = previous;
    return warned;
}

} // namespace

// Splits the free threads evenly over the worlds not yet started, with at least one for each. With
// a budget of 8 and three worlds, the first gets 8 / 3 = 2, the second 6 / 2 = 3 and the last 3 /
// 1 = 3. With 4 threads and ten worlds the share rounds to 0 and is raised to 1.
int threadsForWorld(int budget, int inUse, std::size_t waiting) {
    const int free = std::max(1, budget - inUse);
    const std::size_t share = waiting == 0 ? 1 : static_cast<std::size_t>(free) / waiting;
    return static_cast<int>(std::max<std::size_t>(1, share));
}

// Maps a world's path to a path below outDir, keeping its folders. With outDir "out" and suffix
// ".x", "a/../b/./s.wld" gives "out/b/s.x". A path that is absolute or climbs above its start
// keeps only its last part, so "../b/s.wld" gives "out/s.x" and cannot lead outside outDir.
std::string collectionOutputName(std::string_view outDir, std::string_view world,
                                 std::string_view suffix) {
    std::vector<std::string_view> parts;
    bool onlyTheName = !world.empty() && world.front() == '/';
    for (std::size_t start = 0; start <= world.size() && !onlyTheName;) {
        std::size_t end = world.find('/', start);
        if (end == std::string_view::npos) end = world.size();
        const std::string_view part = world.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                onlyTheName = true;
            else
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (onlyTheName) {
        parts.clear();
        const std::size_t slash = world.rfind('/');
        parts.push_back(slash == std::string_view::npos ? world : world.substr(slash + 1));
    }
    std::string name(outDir);
    if (!name.empty() && name.back() != '/') name += '/';
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        name += parts[i];
        name += '/';
    }
    std::string_view last = parts.empty() ? std::string_view() : parts.back();
    const std::size_t dot = last.rfind('.');
    // A dot in first place is part of the name, not the start of an extension: ".wld" stays whole,
    // while "a.b.wld" becomes "a.b".
    if (dot != std::string_view::npos && dot > 0) last = last.substr(0, dot);
    name += last;
    name += suffix;
    return name;
}

// Creates each folder that is followed by a slash, outermost first; what follows the last slash is
// taken as a file name. The search starts at 1 to skip the root's slash. Returns 0, or the errno
// of the first mkdir that failed for a reason other than the name existing.
int createFoldersOf(std::string_view path) {
    std::string folder;
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        folder.assign(path.substr(0, slash));
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

int convertCollection(const Options& options, int threads, std::FILE* err) {
    const std::vector<const char*>& worlds = options.worlds;
    const OutputFormat& format = outputFormat(options);
    // Every output name first: two worlds that would write one file are
    // refused before anything is written.
    std::vector<std::string> outputs;
    outputs.reserve(worlds.size());
    // The keys are views into the strings of outputs, so this is filled only after outputs is
    // complete and outputs must not change afterwards.
    std::unordered_map<std::string_view, std::size_t> byOutput;
    bool collided = false;
    for (std::size_t i = 0; i < worlds.size(); ++i)
        outputs.push_back(collectionOutputName(options.outDir, worlds[i], format.outDirSuffix));
    for (std::size_t i = 0; i < worlds.size(); ++i) {
        const auto [known, added] = byOutput.emplace(outputs[i], i);
        if (added) continue;
        std::fprintf(err, "quendarl: '%s' and '%s' would both be written to '%s'\n",
                     worlds[known->second], worlds[i], outputs[i].c_str());
        collided = true;
    }
    if (collided) {
        std::fputs("quendarl: nothing is written: name each world once, from folders that keep "
                   "their names apart\n",
                   err);
        return 1;
    }
    // The trailing slash makes createFoldersOf create the last folder too.
    const std::string folder = std::string(options.outDir) + "/";
    if (const int error = createFoldersOf(folder); error != 0) {
        std::fprintf(err, "Could not create '%s': %s\n", options.outDir, std::strerror(error));
        return 4;
    }
    const bool commandLineWarned = reportCollectionCommandLine(options, err);

    std::fflush(err);
    WorldMessages messages(err, worlds);
    WorldQueue queue(worlds.size(), threads);
    std::vector<WorldResult> results(worlds.size());
    // Run by every worker at once. results needs no lock, because the queue hands each index to
    // one worker and the vector keeps its size.
    const auto work = [&] {
        std::size_t i = 0;
        int own = 1;
        while (queue.take(i, own)) {
            WorldStream stream{&messages, i};
            std::FILE* worldErr = openWorldStream(&stream);
            std::unique_ptr<Conversion> conversion;
            if (!worldErr || !runGuarded([&] { conversion = std::make_unique<Conversion>(); })) {
                messages.write(i, "Could not convert: out of storage\n");
                results[i].status = 4;
            } else {
                const WorldJob job{
                    worlds[i], outputs[i].c_str(), nullptr, worldErr, own, true, true, false};
                results[i] = convertWorld(*conversion, options, job);
            }
            conversion.reset(); // one world at a time is held
            // Closing pushes the last buffered text into messages, so it must come before finish:
            // text arriving after that would be held for a world whose turn has passed and would
            // not be printed.
            if (worldErr) std::fclose(worldErr);
            messages.finish(i);
            queue.giveBack(own);
        }
    };
    // The calling thread is one of the workers; a thread the system refuses
    // leaves its worlds to the others.
    const std::size_t workers = std::min(worlds.size(), static_cast<std::size_t>(threads));
    std::vector<std::thread> helpers;
    helpers.reserve(workers);
    for (std::size_t w = 1; w < workers; ++w)
        if (!tryStartThread(helpers, work)) break;
    work();
    // The workers use this function's locals by reference, and results is complete only when all
    // have ended.
    for (std::thread& helper : helpers) helper.join();

    std::size_t converted = 0, warned = 0, failed = 0;
    int status = options.strict && commandLineWarned ? 3 : 0;
    for (const WorldResult& result : results) {
        // The highest status wins: a strict run with command-line warnings starts at 3, and a
        // world that ends with 4 raises it to 4.
        status = std::max(status, result.status);
        if (!result.written) {
            ++failed;
            continue;
        }
        ++converted;
        if (result.warned) ++warned;
    }
    std::fprintf(err, "quendarl: %zu %s converted, %zu with warnings, %zu failed\n", converted,
                 converted == 1 ? "world" : "worlds", warned, failed);
    return status;
}
