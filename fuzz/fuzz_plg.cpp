// The PLG reader: loads Shape after Shape from one stream, as the object
// statement does, then writes each on a Segment of its own.
#include <cstddef>
#include <cstdint>

#include "driver/conversion.h"
#include "fuzzSupport.h"
#include "output/output.h"
#include "readers/lines.h"
#include "readers/plgReader.h"
#include "readers/readSettings.h"
#include "readers/readingState.h"
#include "readers/warnings.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/world.h"
#include "vrml/sceneWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FreshConversion fresh;
    std::FILE* f = memoryStream(data, size);
    // Inputs of odd length are read with warnings on, into a sink that
    // drops them: the warnings' own code runs under the sanitizers too.
    if (size % 2 == 1) installWarningSink(WarningSink{[](void*, std::string_view) {}, nullptr});
    if (!f) return 0;
    // Inputs of a length divisible by four are read as a large file is:
    // in chunks of lines, on one to four threads, from one to seven lines
    // on (the threshold of a real run is far beyond what an input holds).
    ReadSettings settings;
    if (size % 4 == 0) {
        reading().plg.parallelMinLines = 1 + (size / 4) % 7;
        settings.threads = 1 + static_cast<int>((size / 4) % 4);
    }
    {
        TextInput in(f, "shape.plg");
        // Every Shape consumes at least its header line, so this ends.
        while (Shape* shape = loadPlgShape(in, settings)) {
            Segment* s = createSegment(shape);
            if (!s) break;
            s->surfaceMap = shape->surfaceMap;
        }
    }
    std::fclose(f);
    // Nothing that a PLG file holds reaches the output as text, so every
    // node that is opened must be closed.
    writeForestAndCheckBraces();
    return 0;
}
