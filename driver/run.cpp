#include "driver/run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/conversion.h"
#include "driver/formats.h"
#include "driver/help.h"
#include "driver/options.h"
#include "driver/outputFile.h"
#include "output/output.h"
#include "output/sceneOrder.h"
#include "output/settings.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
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
        warn(WarningKind::DEEP_HIERARCHY, WarningPlace{}, "the written hierarchy is ", depth,
             " levels deep; many viewers fail on more than ", DEEP_HIERARCHY);
}

constexpr std::string_view VERSION_TEXT = "quendarl " QUENDARL_VERSION "\n";

// Writes a whole text to out and flushes it: 0 or the errno of the failure.
int writeText(std::string_view text, std::FILE* out) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return errno ? errno : EIO;
    if (std::fflush(out) != 0) return errno ? errno : EIO;
    return 0;
}

} // namespace

int reportWriteFailure(std::FILE* err, int errorNumber) {
    // A reader that went away (quendarl world.wld | head) is no error to
    // tell it about: the run ends quietly, with the failure status.
    if (errorNumber != EPIPE)
        std::fprintf(err, "Could not write output: %s\n", std::strerror(errorNumber));
    return 4;
}

int runQuendarl(Conversion& conversion, int argc, const char* const* argv, std::FILE* out,
                std::FILE* err) {
    const Options options = parseOptions(argc, argv, err);
    if (options.help || options.version) {
        const std::string text = options.help ? helpText() : std::string(VERSION_TEXT);
        const int error = writeText(text, out);
        return error ? reportWriteFailure(err, error) : 0;
    }
    if (!options.worldName) {
        std::fputs("Usage: QUENDARL infile\n", err);
        return 1;
    }
    const OutputFormat& format = outputFormat(options);
    if (!format.standardOutput && !options.outputName) {
        std::fprintf(err, "The %.*s format cannot go to standard output: name a file with -o\n",
                     static_cast<int>(format.title.size()), format.title.data());
        return 1;
    }
    const char* fileName = options.worldName;
    std::FILE* world = openInputFile(fileName);
    if (!world) {
        std::fprintf(err, "Could not open '%s'\n", fileName);
        return 2;
    }
    const ConversionBinding bound(conversion);
    World& scene = conversion.scene.world;
    // Created before the reading starts, so that a name that cannot be
    // written fails at once; a world that cannot be opened creates nothing.
    OutputFile file;
    std::FILE* sink = out;
    if (options.outputName) {
        if (createOutputFile(options.outputName, &file) != 0) {
            std::fprintf(err, "Could not create '%s'\n", options.outputName);
            std::fclose(world);
            return 4;
        }
        sink = file.stream;
    }
    if (options.warnings) installWarningSink(WarningSink{writeWarningLine, err});
    setWorldFolder(fileName);
    // -j: the threads of the reading and of the writing alike.
    const int threads = options.threads > 0 ? options.threads : defaultThreads();
    int error = 0;
    WriteResult written;
    {
        // The output buffer comes first: reading may use up all storage,
        // and the VRML writing needs none beyond it (the GLB writer keeps a
        // table of its nodes and representations).
        Output output(sink);
        readWorldFile(world, fileName, ReadSettings{threads});
        std::fclose(world);
        // Where storage ran out, the statement ended early (each such
        // statement was warned about); the scene of what was read is
        // written whole all the same.
        updateSegments(scene.rootSegments);
        warnDeepHierarchy(scene);
        WriterSettings settings = writerSettings(scene, options.background);
        settings.threads = threads;
        written = format.write(WriteRequest{output, scene, settings, fileName});
        output.flush();
        error = output.writeError;
    }
    // The summary of the warnings follows the scene; a failure to write
    // the scene outranks --strict's status.
    char summary[WARNING_SUMMARY_SIZE];
    const bool warned = formatWarningSummary(summary, sizeof summary) > 0;
    installWarningSink(WarningSink{}); // nothing after the run reaches err
    if (warned) std::fprintf(err, "%s\n", summary);
    const int warnedStatus = options.strict && warned ? 3 : 0;
    if (written.status == WriteResult::TOO_LARGE) {
        std::fprintf(err, "%.*s: nothing written\n", static_cast<int>(written.limit.size()),
                     written.limit.data());
        if (options.outputName) {
            (void)closeOutputFile(&file); // discarded: how it closed changes nothing
            discardOutputFile(&file);
        }
        return 4;
    }
    if (options.outputName) {
        const int closeError = closeOutputFile(&file);
        if (!error) error = closeError;
        if (error) {
            discardOutputFile(&file);
            return reportWriteFailure(err, error);
        }
        if (commitOutputFile(&file) != 0) {
            discardOutputFile(&file);
            std::fprintf(err, "Could not create '%s'\n", options.outputName);
            return 4;
        }
        return warnedStatus;
    }
    if (!error && std::fflush(sink) != 0) error = errno ? errno : EIO;
    return error ? reportWriteFailure(err, error) : warnedStatus;
}

int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    // The world's own state: its scene, warnings, file look-up and LoadPath
    // start afresh.
    std::unique_ptr<Conversion> conversion;
    if (!runGuarded([&] { conversion = std::make_unique<Conversion>(); })) {
        std::fputs("Could not convert: out of storage\n", err);
        return 4;
    }
    return runQuendarl(*conversion, argc, argv, out, err);
}
