#include "driver/run.h"

#include "driver/options.h"
#include "driver/world.h"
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
    plgReader.threads = options.threads > 0 ? options.threads : defaultThreads();
    readWorldFile(world);
    updateSegments(currentWorld->rootSegments);
    WriterSettings settings = writerSettings(*currentWorld, options.background);
    settings.threads = plgReader.threads;
    {
        Output output(out);
        writeVrmlScene(output, *currentWorld, settings, fileName);
    }
    std::fflush(out);
    std::fclose(world);
    return 0;
}
