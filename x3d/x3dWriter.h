#pragma once
// The scene as VRML97 (ISO/IEC 14772-1) or X3D 3.3 (ISO/IEC 19775-1), the
// latter in its ClassicVRML (.x3dv) or XML (.x3d) encoding: one node
// structure, written from the same scene and settings as the VRML 1.0 file.
#include <string_view>

#include "output/writeOutcome.h"

struct Output;
struct World;
struct WriterSettings;

enum class X3dEncoding { VRML97, CLASSIC, XML };

// The file of the World; sourceName is the world file as given on the
// command line (the WorldInfo title and the header comment). OUT_OF_MEMORY,
// with nothing written, when not even the writer's own few tables fit (the
// source name as UTF-8, a place for each level of nesting); a DEF name or
// description that finds no storage is left out, and the outcome counts it.
[[nodiscard]] WriteOutcome writeX3dScene(Output& out, const World& world,
                                         const WriterSettings& settings,
                                         std::string_view sourceName, X3dEncoding encoding);
