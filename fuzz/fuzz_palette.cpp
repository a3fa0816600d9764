// The palette loader, and every hue drawn through the palette it loaded.
#include <cstddef>
#include <cstdint>

#include "driver/conversion.h"
#include "fuzzSupport.h"
#include "output/colors.h"
#include "output/output.h"
#include "scene/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FreshConversion fresh;
    std::FILE* f = memoryStream(data, size);
    if (!f) return 0;
    const int result = loadPalette(f, &scene().world.palette);
    std::fclose(f);
    // 768 bytes of colours make a palette; fewer do not.
    if (result != (size >= sizeof scene().world.palette.rgb ? 0 : -2))
        fuzzCheckFailed("loadPalette's result does not follow the length of the file");
    Output out;
    for (int hue = -1; hue <= 256; ++hue) writeHueColor(out, scene().world.palette, hue);
    return 0;
}
