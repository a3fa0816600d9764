// The world-file reader with every file that it names: the input is the
// world file, optionally followed by the PLG, FIG, palette and world files
// it opens (see fuzzSupport.h), and the conversion runs as the program runs
// it. The output is checked for its frame as it streams past, not kept: a
// few statements can ask for a great deal of it. Each input is converted a
// second time with --strict: the output must be the same bytes (compared
// by length and hash), and the exit status 3 exactly when there were
// warnings. The world is also converted to GLB, VRML97 and both X3D
// encodings, each checked for its frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "fuzzSupport.h"
#include "glbCheck.h"

namespace {

constexpr std::string_view END_OF_OUTPUT = "}\n\n# End of file\n";

struct FrameCheck {
    std::uint64_t hash = 14695981039346656037u; // FNV-1a of every byte written
    std::uint64_t bytes = 0;
    long depth = 0;         // braces opened and not yet closed
    bool underflow = false; // a '}' without its '{'
    char tail[END_OF_OUTPUT.size()] = {};
    std::size_t tailLength = 0;
};

ssize_t checkWrite(void* cookie, const char* data, std::size_t size) {
    FrameCheck& check = *static_cast<FrameCheck*>(cookie);
    check.bytes += size;
    for (std::size_t i = 0; i < size; ++i) {
        check.hash = (check.hash ^ static_cast<unsigned char>(data[i])) * 1099511628211u;
        if (data[i] == '{') ++check.depth;
        if (data[i] == '}' && --check.depth < 0) check.underflow = true;
    }
    // Keep the last bytes written.
    const std::size_t keep = sizeof check.tail;
    if (size >= keep) {
        std::memcpy(check.tail, data + size - keep, keep);
        check.tailLength = keep;
    } else {
        const std::size_t old = check.tailLength + size > keep ? keep - size : check.tailLength;
        std::memmove(check.tail, check.tail + check.tailLength - old, old);
        std::memcpy(check.tail + old, data, size);
        check.tailLength = old + size;
    }
    return static_cast<ssize_t>(size);
}

// One conversion of world.wld with the options, its output checked as it
// streams, its messages to err; the exit status, or -1 when no output
// stream could be made.
int convertChecked(std::initializer_list<const char*> options, FrameCheck& check, std::FILE* err) {
    std::FILE* out =
        fopencookie(&check, "w", cookie_io_functions_t{nullptr, checkWrite, nullptr, nullptr});
    if (!out) return -1;
    std::vector<const char*> argv{"quendarl"};
    argv.insert(argv.end(), options);
    argv.push_back("world.wld");
    const int status = runQuendarl(static_cast<int>(argv.size()), argv.data(), out, err);
    std::fclose(out);
    return status;
}

// Whether the messages of a run end in the summary of its warnings.
bool endsInWarningSummary(std::string_view messages) {
    if (messages.ends_with('\n')) messages.remove_suffix(1);
    const std::size_t lineStart = messages.rfind('\n');
    const std::string_view last =
        lineStart == std::string_view::npos ? messages : messages.substr(lineStart + 1);
    return last.starts_with("quendarl: ") && last.find(" warning") != std::string_view::npos;
}

// The GLB output, kept up to a bound; past it only its length is counted.
struct GlbCapture {
    static constexpr std::size_t KEPT = 8u << 20; // its JSON read into a tree stays small
    std::string bytes;
    std::size_t length = 0;
};

ssize_t captureWrite(void* cookie, const char* data, std::size_t size) {
    GlbCapture& capture = *static_cast<GlbCapture*>(cookie);
    capture.length += size;
    if (capture.length <= GlbCapture::KEPT) capture.bytes.append(data, size);
    return static_cast<ssize_t>(size);
}

// The same world converted to GLB must pass the structural check.
void checkGlbOutput() {
    GlbCapture capture;
    std::FILE* out =
        fopencookie(&capture, "w", cookie_io_functions_t{nullptr, captureWrite, nullptr, nullptr});
    if (!out) return;
    const char* const argv[] = {"quendarl", "-b", "--format", "glb", "world.wld"};
    const int status = runQuendarl(5, argv, out, discardStream());
    std::fclose(out);
    // A GLB past 4 GiB is refused with status 4 and no output.
    if (status == 4 && capture.length == 0) return;
    if (status != 0) fuzzCheckFailed("the GLB conversion ended with a status other than 0");
    if (capture.length > GlbCapture::KEPT) return;
    const std::string problem = checkGlb(capture.bytes);
    if (!problem.empty()) {
        std::fprintf(stderr, "GLB check: %s\n", problem.c_str());
        fuzzCheckFailed("the GLB output fails its structural check");
    }
}

// The same world converted to VRML97, X3D ClassicVRML and X3D XML: each
// conversion ends with status 0 and its output is complete.
void checkTextFormats() {
    const struct {
        const char* format;
        std::string_view end;
    } formats[] = {
        {"vrml97", END_OF_OUTPUT}, {"x3dv", END_OF_OUTPUT}, {"x3d", "</Scene>\n</X3D>\n"}};
    for (const auto& f : formats) {
        FrameCheck check;
        const int status = convertChecked({"-b", "--format", f.format}, check, discardStream());
        if (status < 0) continue;
        if (status != 0)
            fuzzCheckFailed("a conversion to VRML97 or X3D ended with a status other than 0");
        if (!std::string_view(check.tail, check.tailLength).ends_with(f.end))
            fuzzCheckFailed("the VRML97 or X3D output is cut short");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    layOutFiles(unpackInput(input), "world.wld");
    SandboxScope scope;
    FrameCheck check;
    // -b also writes the background colour, through the palette.
    const int status = convertChecked({"-b"}, check, discardStream());
    if (status < 0) return 0;
    if (status != 0)
        fuzzCheckFailed("a world file that could be opened ended with a status other than 0");
    // Written names never hold braces: every node that is opened is closed,
    // and the output is complete.
    if (check.underflow || check.depth != 0) fuzzCheckFailed("unbalanced braces in the output");
    if (std::string_view(check.tail, check.tailLength) != END_OF_OUTPUT)
        fuzzCheckFailed("the output is cut short");

    // Warnings on: the same scene, byte for byte.
    FrameCheck warned;
    char* messages = nullptr;
    std::size_t messagesLength = 0;
    std::FILE* err = open_memstream(&messages, &messagesLength);
    if (!err) return 0;
    const int strictStatus = convertChecked({"--strict", "-b"}, warned, err);
    std::fclose(err);
    const bool summarised = endsInWarningSummary(std::string_view(messages, messagesLength));
    std::free(messages);
    if (strictStatus < 0) return 0;
    if (warned.bytes != check.bytes || warned.hash != check.hash)
        fuzzCheckFailed("warnings changed the output");
    if ((strictStatus == 3) != summarised || (strictStatus != 0 && strictStatus != 3))
        fuzzCheckFailed("--strict ended with the wrong status for its warnings");
    checkGlbOutput();
    checkTextFormats();
    return 0;
}
