#include "driver/run.h"

#include "driver/options.h"
#include "driver/world.h"
#include "gltf/glbWriter.h"
#include "readers/figReader.h"
#include "readers/files.h"
#include "readers/plgReader.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "vrml/output.h"
#include "vrml/sceneWriter.h"

namespace {

// Exit status of a run whose output could not be written.
constexpr int EXIT_WRITE_FAILED = 4;

} // namespace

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
    allocationBudget = AllocationBudget{};
}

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
    initWorld(currentWorld);
    readWorldFile(world);
    updateSegments(currentWorld->rootSegments);
    const WriterSettings settings = writerSettings(*currentWorld, options.background);
    std::FILE* target = out;
    if (options.outputName) {
        target = std::fopen(options.outputName, "wb");
        if (!target) {
            std::fprintf(err, "Could not write '%s'\n", options.outputName);
            std::fclose(world);
            return EXIT_WRITE_FAILED;
        }
    }
    bool written = true;
    {
        Output output(target);
        if (outputFormat(options) == OutputFormat::GLB)
            written = writeGlbScene(output, *currentWorld, settings);
        else
            writeVrmlScene(output, *currentWorld, settings, fileName);
    }
    std::fclose(world);
    if (!written) std::fputs("The glTF file would pass 4 GiB: nothing written\n", err);
    if (options.outputName) {
        if (std::fclose(target) != 0 && written) {
            std::fprintf(err, "Could not write '%s'\n", options.outputName);
            return EXIT_WRITE_FAILED;
        }
    } else {
        std::fflush(out);
    }
    return written ? 0 : EXIT_WRITE_FAILED;
}
