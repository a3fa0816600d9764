#pragma once
// The geometry and colours of one placed Shape.
struct Output;
struct Rep;
struct Segment;
struct SurfaceMap;

// "%f %f %f": the middle shade of the hue in the World's palette.
void writeHueColor(Output& out, int hue);
// The map that colours a Segment's Shape: the Segment's own, else the
// Shape's; nullptr when neither has one.
[[nodiscard]] const SurfaceMap* segmentSurfaceMap(const Segment& segment);
void writeMaterial(Output& out, const Segment& segment);
void writeRep(Output& out, const Rep& rep, const SurfaceMap* map);
void writePointSets(Output& out, const Rep& rep, const SurfaceMap* map);
void writeLineSet(Output& out, const Rep& rep);
void writeFaceSet(Output& out, const Rep& rep);
