#pragma once
// The points that several node writers share, as three "%f" numbers.
struct Output;
struct Vector;

// A point in output units: every length times outputScale, and z mirrored
// because the input is left-handed and VRML right-handed.
void writeMirroredPoint(Output& out, const Vector& p, float outputScale);
