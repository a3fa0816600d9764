#pragma once
// The geometry and colours of one placed Shape.
struct Output;
struct Rep;
struct Segment;
struct SurfaceMap;

// "%f %f %f": the middle shade of the hue in the World's palette.
void writeHueColor(Output& out, int hue);
void writeMaterial(Output& out, const Segment& segment);
void writeRep(Output& out, const Rep& rep, const SurfaceMap* map);
void writePointSets(Output& out, const Rep& rep, const SurfaceMap* map);
void writeLineSet(Output& out, const Rep& rep);
void writeFaceSet(Output& out, const Rep& rep);
