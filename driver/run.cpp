#include "driver/run.h"

#include <string>
#include <string_view>

#include "driver/options.h"
#include "driver/world.h"
#include "readers/figReader.h"
#include "readers/files.h"
#include "readers/plgReader.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "vrml/output.h"
#include "vrml/sceneWriter.h"

void resetProcessState() {
    theWorld.cameras = nullptr;
    initWorld(&theWorld);
    currentWorld = &theWorld;
    resetSegments();
    resetShapes();
    resetSurfaces();
    resetLights();
    resetReader();
    resetPlgReader();
    resetFigReader();
    resetFileLookup();
    resetWarnings();
    allocationBudget = AllocationBudget{};
}

namespace {

// Warnings go to the error stream as they come, a line each.
void writeWarningLine(void* context, std::string_view line) {
    auto* err = static_cast<std::FILE*>(context);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fputc('\n', err);
}

} // namespace

int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    const Options options = parseOptions(argc, argv, err);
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
    if (options.warnings) installWarningSink(WarningSink{writeWarningLine, err});
    setWorldFolder(fileName);
    initWorld(currentWorld);
    readWorldFile(world, fileName);
    updateSegments(currentWorld->rootSegments);
    const WriterSettings settings = writerSettings(*currentWorld, options.background);
    {
        Output output(out);
        writeVrmlScene(output, *currentWorld, settings, fileName);
    }
    std::fflush(out);
    std::fclose(world);
    const std::string summary = warningSummary();
    installWarningSink(WarningSink{}); // nothing after the run reaches err
    if (!summary.empty()) std::fprintf(err, "%s\n", summary.c_str());
    return options.strict && !summary.empty() ? 3 : 0;
}
