// The world-file reader with every file that it names: the input is the
// world file, optionally followed by the PLG, FIG, palette and world files
// it opens (see fuzzSupport.h), and the conversion runs as the program runs
// it, its output kept in memory and checked for its frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "driver/run.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    resetProcessState();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    layOutFiles(unpackInput(input), "world.wld");
    SandboxScope scope;
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    if (!out) return 0;
    // -b also writes the background colour, through the palette.
    const char* const argv[] = {"quendarl", "-b", "world.wld"};
    const int status = runQuendarl(3, argv, out, discardStream());
    std::fclose(out);
    const std::string_view output(text, length);
    if (status != 0)
        fuzzCheckFailed("a world file that could be opened ended with a status other than 0");
    // Written names never hold braces: every node that is opened is closed,
    // and the output is complete.
    if (!bracesBalance(output)) fuzzCheckFailed("unbalanced braces in the output");
    if (!output.ends_with("}\n\n# End of file\n")) fuzzCheckFailed("the output is cut short");
    std::free(text);
    return 0;
}
