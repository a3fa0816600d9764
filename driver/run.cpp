#include "driver/run.h"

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
#include "vrml/lightWriter.h"
#include "vrml/output.h"
#include "vrml/sceneWriter.h"
#include "vrml/shapeWriter.h"

namespace {

void writeScene(Output& out, const char* fileName) {
    const World& world = *currentWorld;
    out.put("#VRML V1.0 ascii\n#\n# Converted from '");
    out.put(fileName);
    out.put("' by QUENDARL\n#\n\n");
    out.put("Separator {\n\n");
    if (writerState.writeBackground) {
        // BackgroundColor is no VRML 1.0 node: a reader loads it only when
        // it declares its fields.
        out.put("\tBackgroundColor {\n\t\tfields [ SFColor rgb ]\n\t\trgb ");
        writeHueColor(out, world.backdropColors[world.backdropColorCount - 1]);
        out.put("\n\t\t}\n\n");
    }
    out.put("\tMaterialBinding { value PER_FACE_INDEXED }\n");
    out.put("\tShapeHints { vertexOrdering CLOCKWISE }\n\n");
    out.put("DirectionalLight { }\n\n");
    for (const Light* light = world.lights; light; light = light->next) writeLight(out, *light);
    // The camera named "1" first, then every other one in list order; a
    // second camera named "1" is another record and is written in turn.
    const Camera* first = findCamera("1");
    if (first) writeCamera(out, *first);
    for (const Camera* camera = world.cameras; camera; camera = camera->next)
        if (camera != first) writeCamera(out, *camera);
    writeSegments(out, world.rootSegments);
    out.put("}\n\n");
    out.put("# End of file\n");
}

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
    writerState = WriterState{};
    allocationBudget = AllocationBudget{};
}

int runQuendarl(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (argv[i][1] == 'b')
            writerState.writeBackground = true;
        else
            std::fprintf(err, "unknown flag '%s' ignored\n", argv[i]);
    }
    if (i >= argc) {
        std::fputs("Usage: QUENDARL infile\n", err);
        return 1;
    }
    const char* fileName = argv[i];
    std::FILE* world = openInputFile(fileName);
    if (!world) {
        std::fprintf(err, "Could not open '%s'\n", fileName);
        return 2;
    }
    initWorld(currentWorld);
    readWorldFile(world);
    updateSegments(currentWorld->rootSegments);
    writerState.outputScale =
        static_cast<float>(static_cast<double>(currentWorld->worldScale) / 1000.0);
    writerState.outputAmbient = currentWorld->ambient;
    {
        Output output(out);
        writeScene(output, fileName);
    }
    std::fflush(out);
    std::fclose(world);
    return 0;
}
