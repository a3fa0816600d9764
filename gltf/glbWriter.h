#pragma once
// The scene as one binary glTF 2.0 file (GLB): a 12-byte header, the JSON
// chunk and the binary chunk. Every size is computed from the scene first;
// then the JSON is written and the geometry streamed from the scene, so no
// second copy of it is made.
#include <string_view>

#include "output/writeOutcome.h"

struct Output;
struct World;
struct WriterSettings;

// TOO_LARGE, with nothing written, when the file would pass the 4 GiB that
// a GLB header can state; OUT_OF_MEMORY, with nothing written, when not
// even the table of the nodes fits. A shape whose tables find no storage is
// left out whole, a node name that finds none too, and the outcome counts
// them.
[[nodiscard]] WriteOutcome writeGlbScene(Output& out, const World& world,
                                         const WriterSettings& settings);

// The same scene as glTF JSON in json and its buffer in binary, which the
// JSON names by the relative uri binaryName (the buffer is written only
// when the scene has geometry). TOO_LARGE, with nothing written, when the
// buffer would pass 4 GiB; otherwise as writeGlbScene.
[[nodiscard]] WriteOutcome writeGltfScene(Output& json, Output& binary, std::string_view binaryName,
                                          const World& world, const WriterSettings& settings);
