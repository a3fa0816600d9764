/*
 * Holds the table that ties each output format's names, suffixes and storage needs to a function
 * that runs its writer, and answers the lookups that option parsing and the help make in it. Each
 * such function takes what its writer needs from the WriteRequest and turns the outcome into a
 * WriteResult. Lookups hand out pointers and references to the constant rows themselves, so they
 * stay valid for the whole run and two formats can be compared by address. The order of the rows
 * matters: the first is the default, and a suffix goes to the first row that claims it.
 */
#include "driver/formats.h"

#include "gltf/glbWriter.h"
#include "scene/text.h"
#include "vrml/sceneWriter.h"
#include "x3d/x3dWriter.h"

namespace {

WriteResult writeVrml(const WriteRequest& request) {
    writeVrmlScene(request.out, request.world, request.settings, request.sourceName);
    return {};
}

// The result of a writer's outcome; tooLarge names the limit of TOO_LARGE.
WriteResult resultOf(const WriteOutcome& outcome, std::string_view tooLarge) {
    switch (outcome.status) {
    case WriteOutcome::TOO_LARGE: return {WriteResult::TOO_LARGE, tooLarge};
    case WriteOutcome::OUT_OF_MEMORY: return {WriteResult::OUT_OF_MEMORY, {}};
    // Leaves the switch so that the return below can add the counts of what was left out. A status
    // without a case of its own would also end up there and be reported as WRITTEN.
    case WriteOutcome::WRITTEN: break;
    }
    return {WriteResult::WRITTEN, {}, outcome.shapesLeftOut, outcome.namesLeftOut};
}

WriteResult writeGlb(const WriteRequest& request) {
    // A GLB header states the file's length in 32 bits.
    return resultOf(writeGlbScene(request.out, request.world, request.settings),
                    "The glTF file would pass 4 GiB");
}

// The encoding is a template argument, not a parameter, so that each instance has the plain
// signature that the table's write pointer takes.
template <X3dEncoding encoding> WriteResult writeX3d(const WriteRequest& request) {
    return resultOf(
        writeX3dScene(request.out, request.world, request.settings, request.sourceName, encoding),
        {});
}

WriteResult writeGltf(const WriteRequest& request) {
    // The result keeps only a view of this text. It may outlive the call because a string literal
    // lasts as long as the program.
    constexpr std::string_view TOO_LARGE = "The glTF buffer would pass 4 GiB";
    if (!request.companion) return {WriteResult::TOO_LARGE, TOO_LARGE};
    return resultOf(writeGltfScene(request.out, *request.companion, request.companionUri,
                                   request.world, request.settings),
                    TOO_LARGE);
}

// The GLB and glTF writers keep about 200 bytes per shape and 50 per node:
// room for tens of thousands of shapes.
constexpr std::size_t GLTF_PLANNING_ROOM = std::size_t{8} << 20;
// The VRML97 and X3D writers keep the DEF names and a place per level of nesting.
constexpr std::size_t X3D_PLANNING_ROOM = std::size_t{1} << 20;

// The rows hold spans over these arrays, not copies, so the arrays must last as long as the table.
constexpr std::string_view VRML_SUFFIXES[] = {".wrl", ".vrml"};
constexpr std::string_view GLB_SUFFIXES[] = {".glb"};
constexpr std::string_view X3DV_SUFFIXES[] = {".x3dv"};
constexpr std::string_view X3D_SUFFIXES[] = {".x3d"};
constexpr std::string_view GLTF_SUFFIXES[] = {".gltf"};

// Designated initialisers must follow the order in which OutputFormat declares its fields.
constexpr OutputFormat FORMATS[] = {
    {
        .name = "vrml",
        .title = "VRML",
        .help = "VRML V1.0 ascii",
        .suffixes = VRML_SUFFIXES,
        .outDirSuffix = ".wrl",
        .standardOutput = true,
        .companionSuffix = {},
        .planningRoom = 0,
        .write = writeVrml,
    },
    {
        .name = "glb",
        .title = "GLB",
        .help = "GLB (binary glTF 2.0)",
        .suffixes = GLB_SUFFIXES,
        .outDirSuffix = ".glb",
        .standardOutput = true,
        .companionSuffix = {},
        .planningRoom = GLTF_PLANNING_ROOM,
        .write = writeGlb,
    },
    {
        .name = "gltf",
        .title = "glTF",
        .help = "glTF 2.0 JSON with its binary buffer in a .bin file beside it",
        .suffixes = GLTF_SUFFIXES,
        .outDirSuffix = ".gltf",
        .standardOutput = false,
        .companionSuffix = ".bin",
        .planningRoom = GLTF_PLANNING_ROOM,
        .write = writeGltf,
    },
    {
        // .wrl names VRML 1.0: a VRML97 file is chosen by --format alone.
        .name = "vrml97",
        .title = "VRML97",
        .help = "VRML97",
        .suffixes = {},
        .outDirSuffix = ".wrl",
        .standardOutput = true,
        .companionSuffix = {},
        .planningRoom = X3D_PLANNING_ROOM,
        .write = writeX3d<X3dEncoding::VRML97>,
    },
    {
        .name = "x3dv",
        .title = "X3D ClassicVRML",
        .help = "X3D in its ClassicVRML encoding",
        .suffixes = X3DV_SUFFIXES,
        .outDirSuffix = ".x3dv",
        .standardOutput = true,
        .companionSuffix = {},
        .planningRoom = X3D_PLANNING_ROOM,
        .write = writeX3d<X3dEncoding::CLASSIC>,
    },
    {
        .name = "x3d",
        .title = "X3D XML",
        .help = "X3D in its XML encoding",
        .suffixes = X3D_SUFFIXES,
        .outDirSuffix = ".x3d",
        .standardOutput = true,
        .companionSuffix = {},
        .planningRoom = X3D_PLANNING_ROOM,
        .write = writeX3d<X3dEncoding::XML>,
    },
};

// The size is compared first because the subtraction would wrap for a text shorter than the
// suffix, and substr would throw. For "a.GLB" and ".glb", 5 - 4 = 1, so ".GLB" is compared.
bool endsWithIgnoreCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

std::span<const OutputFormat> outputFormats() { return FORMATS; }

// Returns the row in place, not a copy: the help finds the default by comparing addresses.
const OutputFormat& defaultFormat() { return FORMATS[0]; }

const OutputFormat* formatNamed(std::string_view name) {
    for (const OutputFormat& format : FORMATS)
        if (equalsIgnoreCase(name, format.name)) return &format;
    return nullptr;
}

// A row without suffixes, such as vrml97, can never match here, so "a.wrl" gives vrml. The null
// for an unclaimed name lets outputFormat fall back to the default.
const OutputFormat* formatOfFileName(std::string_view fileName) {
    for (const OutputFormat& format : FORMATS)
        for (std::string_view suffix : format.suffixes)
            if (endsWithIgnoreCase(fileName, suffix)) return &format;
    return nullptr;
}

std::string joinFormatNames(std::string_view separator, std::string_view lastSeparator) {
    std::string names;
    for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
        // The separator goes before each name but the first. With ", " and " and " the six rows
        // give "vrml, glb, gltf, vrml97, x3dv and x3d".
        if (i > 0) names += i + 1 == std::size(FORMATS) ? lastSeparator : separator;
        names += FORMATS[i].name;
    }
    return names;
}
