#include "driver/run.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/conversion.h"
#include "driver/options.h"
#include "driver/outputFile.h"
#include "gltf/glbWriter.h"
#include "output/output.h"
#include "output/settings.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/segment.h"
#include "scene/world.h"
#include "vrml/sceneWriter.h"

namespace {

// Warnings go to the error stream as they come, a line each.
void writeWarningLine(void* context, std::string_view line) {
    auto* err = static_cast<std::FILE*>(context);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fputc('\n', err);
}

// The text of -h and --help, on standard output.
constexpr std::string_view HELP_TEXT =
    "Usage: quendarl [options] world.wld\n"
    "Converts a world file, with the PLG, FIG, palette and world files it names,\n"
    "into one scene: VRML V1.0 ascii (the default) or GLB (binary glTF 2.0).\n"
    "\n"
    "Options (before the world file):\n"
    "  -b               also write the world's sky colour as the background\n"
    "                   (any option that begins with -b)\n"
    "  -o FILE          write the scene to FILE instead of standard output; FILE is\n"
    "                   replaced only once the whole scene is written; a FILE\n"
    "                   ending in .glb chooses GLB\n"
    "  --format vrml|glb\n"
    "                   the output format: VRML (the default) or GLB\n"
    "  -w               report on standard error, one line each, everything the\n"
    "                   conversion passes over (FILE:LINE: warning: WHAT)\n"
    "  --strict         as -w, and exit with status 3 when anything was reported\n"
    "  -j N             convert with N threads (the default: the number of\n"
    "                   cores, at most 8)\n"
    "  -h, --help       print this help and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the scene was written\n"
    "  1  no world file was named\n"
    "  2  the world file could not be opened\n"
    "  3  --strict, and warnings were given (the scene is still written)\n"
    "  4  the output could not be created or written\n";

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
        const int error = writeText(options.help ? HELP_TEXT : VERSION_TEXT, out);
        return error ? reportWriteFailure(err, error) : 0;
    }
    if (!options.worldName) {
        std::fputs("Usage: QUENDARL infile\n", err);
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
    PlgReaderState& plg = conversion.reading.plg;
    plg.threads = options.threads > 0 ? options.threads : defaultThreads();
    int error = 0;
    bool tooLarge = false;
    {
        // The output buffer comes first: reading may use up all storage,
        // and the VRML writing needs none beyond it (the GLB writer keeps a
        // table of its nodes and representations).
        Output output(sink);
        readWorldFile(world, fileName);
        std::fclose(world);
        // Where storage ran out, the statement ended early (each such
        // statement was warned about); the scene of what was read is
        // written whole all the same.
        updateSegments(scene.rootSegments);
        WriterSettings settings = writerSettings(scene, options.background);
        settings.threads = plg.threads;
        if (outputFormat(options) == OutputFormat::GLB)
            tooLarge = !writeGlbScene(output, scene, settings);
        else
            writeVrmlScene(output, scene, settings, fileName);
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
    if (tooLarge) {
        // Nothing was written: a GLB header states the length in 32 bits.
        std::fputs("The glTF file would pass 4 GiB: nothing written\n", err);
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
