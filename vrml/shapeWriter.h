#pragma once
// The geometry and colours of one placed Shape.
struct Output;
struct Rep;
struct Segment;
struct SurfaceMap;
struct WriterSettings;

void writeMaterial(Output& out, const Segment& segment, const WriterSettings& settings);
void writeRep(Output& out, const Rep& rep, const SurfaceMap* map, const WriterSettings& settings);
void writePointSets(Output& out, const Rep& rep, const SurfaceMap* map,
                    const WriterSettings& settings);
void writeLineSet(Output& out, const Rep& rep);
// threads: how many threads may format a long coordIndex list (the text is
// the same for any number).
void writeFaceSet(Output& out, const Rep& rep, int threads = 1);
