// The world-file reader with every file that it names: the input is the
// world file, optionally followed by the PLG, FIG, palette and world files
// it opens (see fuzzSupport.h), and the conversion runs as the program runs
// it, output discarded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/run.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    resetProcessState();
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    layOutFiles(unpackInput(input), "world.wld");
    SandboxScope scope;
    // -b also writes the background colour, through the palette.
    const char *const argv[] = {"quendarl", "-b", "world.wld"};
    const int status = runQuendarl(3, argv, discardStream(), discardStream());
    if (status != 0)
        fuzzCheckFailed("a world file that could be opened ended with a status other than 0");
    return 0;
}
