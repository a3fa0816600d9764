// The FIG reader: the input is the FIG file, optionally followed by the PLG
// files that its plgfile statements name (see fuzzSupport.h). The figure
// hangs from a Segment of its own and is written as the program writes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/conversion.h"
#include "fuzzSupport.h"
#include "output/output.h"
#include "readers/figReader.h"
#include "readers/lines.h"
#include "readers/warnings.h"
#include "scene/segment.h"
#include "scene/world.h"
#include "vrml/sceneWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FreshConversion fresh;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<PackedFile> files = unpackInput(input);
    layOutFiles(files, nullptr);
    // Inputs of odd length are read with warnings on, into a sink that
    // drops them: the warnings' own code runs under the sanitizers too.
    if (size % 2 == 1) installWarningSink(WarningSink{[](void*, std::string_view) {}, nullptr});
    const std::string_view figure = files.front().bytes;
    std::FILE* f = memoryStream(figure.data(), figure.size());
    if (!f) return 0;
    Segment* holder = createSegment(nullptr);
    if (holder) setSegmentName(holder, "holder");
    {
        SandboxScope scope;
        TextInput in(f, "figure.fig");
        // With a prefix, so that name statements take effect.
        (void)readFigure(in, holder, "fig");
    }
    std::fclose(f);
    // Names of a FIG file cannot hold braces: every node opened is closed.
    writeForestAndCheckBraces();
    return 0;
}
