#include "driver/run.h"

#include <string_view>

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
#include "scene/text.h"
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

// The output's file and format, from -o FILE and --format vrml|glb.
struct OutputChoice {
    const char* path = nullptr; // nullptr: standard output
    const char* format = nullptr;
};

// Takes -o FILE or --format NAME at argv[i] (and its value); false when
// argv[i] is neither. A missing value leaves the field nullptr and sets bad.
bool takeOutputOption(int argc, const char* const* argv, int& i, OutputChoice& choice, bool& bad) {
    const std::string_view arg = argv[i];
    if (arg != "-o" && arg != "--format") return false;
    if (i + 1 >= argc) {
        bad = true;
        return true;
    }
    (arg == "-o" ? choice.path : choice.format) = argv[++i];
    return true;
}

enum class Format { VRML, GLB, UNKNOWN };

// --format decides; else a file name ending in .glb (any case) means GLB.
Format chooseFormat(const OutputChoice& choice) {
    if (choice.format) {
        const std::string_view f = choice.format;
        return f == "vrml" ? Format::VRML : f == "glb" ? Format::GLB : Format::UNKNOWN;
    }
    const std::string_view path = choice.path ? choice.path : "";
    const bool glb = path.size() >= 4 && equalsIgnoreCase(path.substr(path.size() - 4), ".glb");
    return glb ? Format::GLB : Format::VRML;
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
    OutputChoice choice;
    bool badOption = false;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (takeOutputOption(argc, argv, i, choice, badOption)) continue;
        if (argv[i][1] == 'b')
            writerState.writeBackground = true;
        else
            std::fprintf(err, "unknown flag '%s' ignored\n", argv[i]);
    }
    const Format format = chooseFormat(choice);
    if (badOption || format == Format::UNKNOWN) {
        std::fputs(badOption ? "-o and --format each need a value\n"
                             : "--format takes vrml or glb\n",
                   err);
        std::fputs("Usage: QUENDARL [-b] [-o file] [--format vrml|glb] infile\n", err);
        return 1;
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
    std::FILE* target = out;
    if (choice.path) {
        target = std::fopen(choice.path, "wb");
        if (!target) {
            std::fprintf(err, "Could not write '%s'\n", choice.path);
            std::fclose(world);
            return 2;
        }
    }
    bool written = true;
    {
        Output output(target);
        if (format == Format::GLB)
            written = writeGlbScene(output, *currentWorld,
                                    writerSettings(*currentWorld, writerState.writeBackground));
        else
            writeScene(output, fileName);
    }
    std::fclose(world);
    if (!written) std::fputs("The glTF file would pass 4 GiB; nothing written\n", err);
    if (choice.path) {
        if (std::fclose(target) != 0 && written) {
            std::fprintf(err, "Could not write '%s'\n", choice.path);
            return 2;
        }
    } else {
        std::fflush(out);
    }
    return written ? 0 : 2;
}
