#pragma once
// The colours of the materials every writer draws from: palette hues, the
// ambient level, and the parts of a material that the surface type sets.
struct Output;
struct Palette;
struct Surface;

// "%f %f %f": the middle shade of the hue in the palette.
void writeHueColor(Output& out, const Palette& palette, int hue);
// "%f %f %f": the ambient intensity in each component.
void writeAmbient(Output& out, float outputAmbient);

// Every material made from a surface map glows with this grey
// (emissiveColor), whatever lights reach it.
inline constexpr double EMISSIVE_LEVEL = 0.2;
// VRML 1.0 renderers light every face with an ambient light of this level
// times its material's ambientColor; the lights of the file add none.
inline constexpr double AMBIENT_LIGHT_LEVEL = 0.2;

// What a surface type does to a material besides its colour: metal and
// glass shine (shininess 0.5), glass also lets half the light through
// (transparency 0.5); every other type, and no surface, is plain.
enum class Finish { PLAIN, METAL, GLASS };
[[nodiscard]] Finish surfaceFinish(const Surface* surface);
inline constexpr double SHINY_SHININESS = 0.5;
inline constexpr double GLASS_TRANSPARENCY = 0.5;
