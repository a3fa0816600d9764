/*
 * Gathers a writer's settings from the World; the palette is only pointed at, so world must
 * outlive them.
 */
#include "output/settings.h"

WriterSettings writerSettings(const World& world, bool writeBackground) {
    WriterSettings settings;
    settings.outputScale = static_cast<float>(static_cast<double>(world.worldScale) / 1000.0);
    settings.outputAmbient = world.ambient;
    settings.writeBackground = writeBackground;
    settings.palette = &world.palette;
    return settings;
}
