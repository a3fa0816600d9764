#include "driver/run.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/collection.h"
#include "driver/conversion.h"
#include "driver/formats.h"
#include "driver/help.h"
#include "driver/options.h"
#include "driver/outputFile.h"
#include "output/output.h"
#include "output/sceneOrder.h"
#include "output/settings.h"
#include "readers/files.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/world.h"

namespace {

// Warnings go to the error stream as they come, a line each.
void writeWarningLine(void* context, std::string_view line) {
    auto* err = static_cast<std::FILE*>(context);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fputc('\n', err);
}

// Viewers and checkers fail on hierarchies some thousands of levels deep
// (three.js at 5,000 nested segments, the Khronos validator at 10,000, Coin
// at 20,000): a deeper one is said, once, as a warning of the run.
constexpr std::size_t DEEP_HIERARCHY = 1000;
void warnDeepHierarchy(const World& scene) {
    if (!warningsOn()) return;
    const std::size_t depth = writtenDepth(scene);
    if (depth > DEEP_HIERARCHY)
        warn(WarningKind::DEEP_HIERARCHY, NO_INPUT_PLACE, "the written hierarchy is ", depth,
             " levels deep; many viewers fail on more than ", DEEP_HIERARCHY);
}

// Warnings counted and not written: a collection counts the worlds that had
// anything to warn about, with or without -w.
void dropWarningLine(void*, std::string_view) {}

// Every suffix that chooses a format: ".wrl, .vrml, .glb, .gltf, ...".
std::string suffixList() {
    std::string list;
    for (const OutputFormat& format : outputFormats())
        for (std::string_view suffix : format.suffixes) {
            if (!list.empty()) list += ", ";
            list += suffix;
        }
    return list;
}

// The last part of a file's name as a relative URI: bytes other than
// letters, digits and - . _ ~ written %XX.
std::string relativeUri(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 15];
        }
    }
    return uri;
}

// What a writer left out for want of storage, tied to no input line.
void warnLeftOut(const WriteResult& written) {
    if (written.status != WriteResult::WRITTEN) return;
    if (const std::uint64_t n = written.shapesLeftOut)
        warn(WarningKind::WRITE_STORAGE, NO_INPUT_PLACE, "storage ran out while writing; ", n,
             n == 1 ? " shape was" : " shapes were", " left out");
    if (const std::uint64_t n = written.namesLeftOut) {
        if (n == 1)
            warn(WarningKind::WRITE_STORAGE, NO_INPUT_PLACE,
                 "storage ran out while writing; the name of 1 node was left out");
        else
            warn(WarningKind::WRITE_STORAGE, NO_INPUT_PLACE,
                 "storage ran out while writing; the names of ", n, " nodes were left out");
    }
}

constexpr std::string_view VERSION_TEXT = "quendarl " QUENDARL_VERSION "\n";

// Writes a whole text to out and flushes it: 0 or the errno of the failure.
int writeText(std::string_view text, std::FILE* out) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return errno ? errno : EIO;
    if (std::fflush(out) != 0) return errno ? errno : EIO;
    return 0;
}

void reportCreateFailure(std::FILE* err, const char* name, int error) {
    std::fprintf(err, "Could not create '%s': %s\n", name, std::strerror(error));
}

// The summary of the conversion's warnings on err, if there were any and
// -w asked for them; true when there were. Formatted without allocating:
// storage may have run out.
bool sayWarningSummary(const Options& options, std::FILE* err) {
    char summary[WARNING_SUMMARY_SIZE];
    const bool warned = formatWarningSummary(summary, sizeof summary) > 0;
    installWarningSink(WarningSink{}); // nothing after the run reaches err
    if (warned && options.warnings) std::fprintf(err, "%s\n", summary);
    return warned;
}

} // namespace

int reportWriteFailure(std::FILE* err, int errorNumber) {
    // A reader that went away (quendarl world.wld | head) is no error to
    // tell it about: the run ends quietly, with the failure status.
    if (errorNumber != EPIPE)
        std::fprintf(err, "Could not write output: %s\n", std::strerror(errorNumber));
    return 4;
}

void reportCommandLine(const Options& options, std::FILE* err) {
    for (int i = 0; i < options.passedOver; ++i) countWarning(WarningKind::IGNORED_ARGUMENT);
    for (const LateArgument& late : options.late) {
        switch (late.kind) {
        case LateArgument::OWN_OPTION:
            std::fprintf(err,
                         "quendarl: '%s' comes after the world file and is ignored; options go "
                         "before it\n",
                         late.argument);
            countWarning(WarningKind::IGNORED_ARGUMENT);
            break;
        case LateArgument::OTHER_FLAG:
            warnUnplaced(WarningKind::IGNORED_ARGUMENT, "'", late.argument,
                         "' comes after the world file and is ignored");
            break;
        case LateArgument::WORLD:
            if (!options.outDir)
                warnUnplaced(WarningKind::IGNORED_ARGUMENT, "'", late.argument,
                             "' comes after the world file and is not converted: one world "
                             "converts without --out-dir");
            break;
        }
    }
}

WorldResult convertWorld(Conversion& conversion, const Options& options, const WorldJob& job) {
    WorldResult result;
    std::FILE* const err = job.err;
    const ConversionBinding bound(conversion);
    World& scene = conversion.scene.world;
    if (options.warnings)
        installWarningSink(WarningSink{writeWarningLine, err});
    else if (job.countWarnings)
        installWarningSink(WarningSink{dropWarningLine, nullptr});
    if (job.reportCommandLine) reportCommandLine(options, err);
    const OutputFormat& format = outputFormat(options);
    const char* fileName = job.worldName;
    std::FILE* world = openInputFile(fileName);
    if (!world) {
        const int error = errno;
        std::fprintf(err, "Could not open '%s'\n", fileName);
        warnUnplaced(WarningKind::MISSING_WORLD, "cannot open the world file '", fileName,
                     "': ", std::strerror(error));
        result.warned = sayWarningSummary(options, err);
        result.status = 2;
        return result;
    }
    // Created before the reading starts, so that a name that cannot be
    // written fails at once; a world that cannot be opened creates nothing.
    OutputFile file;
    std::FILE* sink = job.out;
    if (job.outputName) {
        int error = job.makeFolders ? createFoldersOf(job.outputName) : 0;
        if (!error) error = createOutputFile(job.outputName, &file);
        if (error) {
            reportCreateFailure(err, job.outputName, error);
            std::fclose(world);
            result.warned = sayWarningSummary(options, err);
            result.status = 4;
            return result;
        }
        sink = file.stream;
        // The Output buffers the text a MiB at a time: the stream's own
        // buffer would only cut each MiB into more writes.
        std::setvbuf(sink, nullptr, _IONBF, 0);
    }
    // A format of two files: the companion beside the main file, its
    // suffix in place of the main file's.
    std::string companion;
    OutputFile companionFile;
    if (job.outputName && !format.companionSuffix.empty()) {
        companion = companionName(job.outputName, format.companionSuffix);
        if (const int error = createOutputFile(companion.c_str(), &companionFile); error != 0) {
            reportCreateFailure(err, companion.c_str(), error);
            (void)closeOutputFile(&file); // discarded: how it closed changes nothing
            discardOutputFile(&file);
            std::fclose(world);
            result.warned = sayWarningSummary(options, err);
            result.status = 4;
            return result;
        }
    }
    if (options.outputName && !options.format && !formatOfFileName(options.outputName))
        warn(WarningKind::OUTPUT_NAME, NO_INPUT_PLACE, "no output format claims the name '",
             options.outputName, "' (", suffixList(), "): ", defaultFormat().title, " is written");
    setWorldFolder(fileName);
    std::vector<std::string> roots(options.searchRoots.begin(), options.searchRoots.end());
    setSearchRoots(roots);
    // -j: the threads of the reading and of the writing alike.
    const int threads = job.threads;
    int error = 0;
    WriteResult written;
    {
        // The output buffer comes first: reading may use up all storage,
        // and the VRML writing needs none beyond it (the other writers keep
        // tables of their own, and get a planning room).
        Output output(sink);
        // The companion's buffer is had with the main one, before the reading.
        std::optional<Output> companionOutput;
        if (companionFile.stream) companionOutput.emplace(companionFile.stream);
        // The writer's planning room, given back once the reading is done.
        std::unique_ptr<char[]> planningRoom;
        if (format.planningRoom)
            (void)runGuarded([&] {
                planningRoom = std::make_unique_for_overwrite<char[]>(format.planningRoom);
            });
        readWorldFile(world, fileName, ReadSettings{threads});
        planningRoom.reset();
        std::fclose(world);
        // Where storage ran out, the statement ended early (each such
        // statement was warned about); the scene of what was read is
        // written whole all the same.
        updateSegments(scene.rootSegments);
        warnDeepHierarchy(scene);
        WriterSettings settings = writerSettings(scene, options.background);
        settings.threads = threads;
        settings.allLevels = options.allLevels;
        const std::string uri = companion.empty() ? std::string() : relativeUri(companion);
        // A writer's own tables are grown guarded; storage that runs out
        // anywhere else in it still fails the write, never the run.
        if (!runGuarded([&] {
                written =
                    format.write(WriteRequest{output, scene, settings, fileName,
                                              companionOutput ? &*companionOutput : nullptr, uri});
            }))
            written = WriteResult{WriteResult::OUT_OF_MEMORY, {}};
        warnLeftOut(written);
        output.flush();
        error = output.writeError;
        if (companionOutput) {
            companionOutput->flush();
            if (!error) error = companionOutput->writeError;
        }
    }
    // The summary of the warnings follows the scene; a failure to write
    // the scene outranks --strict's status.
    result.warned = sayWarningSummary(options, err);
    const int warnedStatus = options.strict && result.warned ? 3 : 0; // --strict is -w too
    if (written.status != WriteResult::WRITTEN) {
        if (written.status == WriteResult::TOO_LARGE)
            std::fprintf(err, "%.*s: nothing written\n", static_cast<int>(written.limit.size()),
                         written.limit.data());
        else
            std::fputs("Could not write output: out of memory\n", err);
        if (job.outputName) {
            (void)closeOutputFile(&file); // discarded: how it closed changes nothing
            discardOutputFile(&file);
            (void)closeOutputFile(&companionFile);
            discardOutputFile(&companionFile);
        }
        result.status = 4;
        return result;
    }
    if (job.outputName) {
        const int closeError = closeOutputFile(&file);
        if (!error) error = closeError;
        const int companionCloseError = closeOutputFile(&companionFile);
        if (!error) error = companionCloseError;
        if (error) {
            discardOutputFile(&file);
            discardOutputFile(&companionFile);
            result.status = reportWriteFailure(err, error);
            return result;
        }
        const int renameError =
            companion.empty() ? commitOutputFile(&file) : commitOutputPair(&companionFile, &file);
        if (renameError != 0) {
            discardOutputFile(&file);
            reportCreateFailure(err, job.outputName, renameError);
            result.status = 4;
            return result;
        }
        result.written = true;
        result.status = warnedStatus;
        return result;
    }
    if (!error && std::fflush(sink) != 0) error = errno ? errno : EIO;
    result.written = error == 0;
    result.status = error ? reportWriteFailure(err, error) : warnedStatus;
    return result;
}

namespace {

// What the command line asks that cannot be done at all: a message on err
// and status 1, or 0 when the run can go on.
int refuseCommandLine(const Options& options, std::FILE* err) {
    if (options.unknownFormat) return 1; // said by parseOptions
    if (!options.worldName) {
        std::fputs("Usage: QUENDARL infile\n", err);
        return 1;
    }
    if (options.outDir && options.outputName) {
        std::fputs("quendarl: -o and --out-dir cannot be given together: -o names the file of "
                   "one world, --out-dir the folder of several\n",
                   err);
        return 1;
    }
    if (options.outputName && options.worlds.size() > 1) {
        std::fprintf(err,
                     "quendarl: -o names one file, and %zu worlds were named: --out-dir DIR "
                     "converts several\n",
                     options.worlds.size());
        return 1;
    }
    const OutputFormat& format = outputFormat(options);
    if (!options.outDir && !format.standardOutput && !options.outputName) {
        std::fprintf(err, "The %.*s format cannot go to standard output: name a file with -o\n",
                     static_cast<int>(format.title.size()), format.title.data());
        return 1;
    }
    // A format of two files needs a regular file for each (or a name that
    // is still free): a device or a pipe cannot take a file beside it.
    if (options.outputName && !format.companionSuffix.empty()) {
        const std::string companion = companionName(options.outputName, format.companionSuffix);
        for (const char* name : {options.outputName, companion.c_str()}) {
            if (std::string_view(name) == "-" || !isRegularOrAbsent(name)) {
                std::fprintf(err,
                             "The %.*s format writes two files and cannot write '%s', which is "
                             "not a regular file\n",
                             static_cast<int>(format.title.size()), format.title.data(), name);
                return 1;
            }
        }
    }
    return 0;
}

} // namespace

int runQuendarl(Conversion& conversion, int argc, const char* const* argv, std::FILE* out,
                std::FILE* err) {
    const Options options = parseOptions(argc, argv, err);
    if (options.help || options.version) {
        const std::string text = options.help ? helpText() : std::string(VERSION_TEXT);
        const int error = writeText(text, out);
        return error ? reportWriteFailure(err, error) : 0;
    }
    if (const int refused = refuseCommandLine(options, err)) return refused;
    const int threads = options.threads > 0 ? options.threads : defaultThreads();
    if (options.outDir) return convertCollection(options, threads, err);
    const WorldJob job{
        options.worldName, options.outputName, out, err, threads, false, false, true};
    return convertWorld(conversion, options, job).status;
}

int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    // The world's own state: its scene, warnings, file look-up and LoadPath
    // start afresh.
    std::unique_ptr<Conversion> conversion;
    if (!runGuarded([&] { conversion = std::make_unique<Conversion>(); })) {
        std::fputs("Could not convert: out of storage\n", err);
        return 4;
    }
    const int status = runQuendarl(*conversion, argc, argv, out, err);
    // A process that converts one world ends after it (main leaves through
    // _Exit): handing its scene back record by record would only cost
    // time. It stays reachable from here, so a leak checker counts it as
    // kept, until a later run in the same process (a test, a fuzzer) frees
    // it. A collection frees each world's Conversion as the world ends.
    static Conversion* kept = nullptr;
    delete kept;
    kept = conversion.release();
    return status;
}
