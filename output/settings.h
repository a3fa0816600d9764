#pragma once
// What a writer needs of the run besides the scene: filled by the driver
// from the World once the reading is done, and handed to the writer.
#include "scene/world.h"

struct WriterSettings {
    float outputScale = 0.001f;               // worldScale / 1000: multiplies every length written
    float outputAmbient = 0.5f;               // each component of every ambientColor
    bool writeBackground = false;             // set by the option -b
    const Palette* palette = &defaultPalette; // the colours of every hue
    bool allLevels = false; // --lod all: every level of detail, not the finest alone
    int threads = 1;        // -j: threads that format long point and index lists
};
// outputScale from worldScale (rounded to float), outputAmbient from
// ambient, the World's own palette.
[[nodiscard]] WriterSettings writerSettings(const World& world, bool writeBackground);
