#pragma once
// The values that several node writers share: points, hue colours and the
// ambient colour, each as three "%f" numbers.
struct Output;
struct Palette;
struct Vector;

// The mirroredPoint of p in output units (outputScale).
void writeMirroredPoint(Output& out, const Vector& p, float outputScale);
// "%f %f %f": the middle shade of the hue in the palette.
void writeHueColor(Output& out, const Palette& palette, int hue);
// "%f %f %f": the ambient intensity in each component.
void writeAmbient(Output& out, float outputAmbient);
