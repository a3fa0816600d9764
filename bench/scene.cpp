// The scene model's own costs at a million records, in one process:
// creating root Segments, building and updating a chain of nested ones, and
// finding them by name. Prints seconds per step; asserts nothing.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "driver/conversion.h"
#include "scene/segment.h"
#include "scene/world.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    std::optional<FreshConversion> fresh;
    fresh.emplace();

    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        if (!createSegment(nullptr)) return 1;
    std::printf("create %ld root segments:             %.3f s\n", n, seconds(start));

    fresh.reset();
    fresh.emplace();
    start = std::chrono::steady_clock::now();
    Segment* parent = nullptr;
    std::string name;
    for (long i = 0; i < n; ++i) {
        Segment* s = createSegment(nullptr);
        if (!s) return 1;
        name = "s" + std::to_string(i);
        setSegmentName(s, name);
        if (parent) (void)attachSegment(s, parent);
        setSegmentPosition(s, 1, 0, 0);
        parent = s;
    }
    std::printf("build a chain of %ld named segments: %.3f s\n", n, seconds(start));

    start = std::chrono::steady_clock::now();
    updateSegments(scene().world.rootSegments);
    std::printf("update the chain:                         %.3f s\n", seconds(start));

    start = std::chrono::steady_clock::now();
    long found = 0;
    for (long i = 0; i < n; ++i) found += findSegment("S" + std::to_string(i)) != nullptr;
    std::printf("find each by name (%ld found):      %.3f s\n", found, seconds(start));
    return found == n ? 0 : 1;
}
