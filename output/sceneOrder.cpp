/*
 * Answers what writers ask about a scene's order and nesting by following its linked records,
 * changing none.
 */
#include "output/sceneOrder.h"

#include <algorithm>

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

std::size_t writtenDepth(const World& world) {
    std::size_t depth = 0, deepest = 0;
    const Segment* s = world.rootSegments;
    while (s) {
        ++depth; // s is at this depth
        // An empty leaf adds no level: under a lone root it takes depth to 2, but the result stays
        // 1.
        if (isWrittenSegment(*s)) deepest = std::max(deepest, depth);
        if (s->firstChild) {
            s = s->firstChild;
            continue;
        }
        // Climbs until a sibling is found; past the last root s is null, which ends the walk.
        while (s && !s->nextSibling) {
            s = s->parent;
            --depth;
        }
        if (!s) break;
        --depth; // to the next sibling, at s's depth
        s = s->nextSibling;
    }
    return deepest;
}
