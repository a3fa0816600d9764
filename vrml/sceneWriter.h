#pragma once
// The whole output, and the segment forest as nested Separators.
#include <string_view>

struct Output;
struct Segment;
struct World;
struct WriterSettings;

// The VRML file of the World: the header naming sourceName (the world file
// as given on the command line, its control characters and DEL written as
// '?'), the scene's settings, the lights, the
// cameras (the one named "1" first), the segment forest and the end lines.
void writeVrmlScene(Output& out, const World& world, const WriterSettings& settings,
                    std::string_view sourceName);
void writeSegments(Output& out, const Segment* first, const WriterSettings& settings);
void writeSegmentBody(Output& out, const Segment& segment, const WriterSettings& settings);
