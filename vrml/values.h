#pragma once
// The points that several node writers share, as three "%f" numbers.
struct Output;
struct Vector;

// The mirroredPoint of p in output units (outputScale).
void writeMirroredPoint(Output& out, const Vector& p, float outputScale);
