#pragma once
// The geometry and colours of one placed Shape.
struct Output;
struct Rep;
struct Segment;
struct SurfaceMap;
struct WriterSettings;

void writeMaterial(Output& out, const Segment& segment, const WriterSettings& settings);
void writeRep(Output& out, const Rep& rep, const SurfaceMap* map, const WriterSettings& settings);
