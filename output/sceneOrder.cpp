#include "output/sceneOrder.h"

#include "scene/shape.h"
#include "scene/text.h"

const Camera* firstCamera(const World& world) {
    for (const Camera* c = world.cameras; c; c = c->next)
        if (equalsIgnoreCase(c->name, "1")) return c;
    return nullptr;
}

const SurfaceMap* segmentSurfaceMap(const Segment& segment) {
    if (segment.surfaceMap) return segment.surfaceMap;
    return segment.shape ? segment.shape->surfaceMap : nullptr;
}
