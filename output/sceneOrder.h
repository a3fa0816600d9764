#pragma once
// What of the scene every writer writes, and in which order.
#include <cstddef>

#include "scene/light.h"
#include "scene/segment.h"
#include "scene/world.h"

struct SurfaceMap;

// A Segment is written when it carries a Shape or has children; one with
// neither places nothing and is left out.
[[nodiscard]] inline bool isWrittenSegment(const Segment& segment) {
    return segment.firstChild || segment.shape;
}

// How many levels deep the written Segments nest: 1 for roots alone, 0 for
// none. The forest is walked once, without recursion.
[[nodiscard]] std::size_t writtenDepth(const World& world);

// The camera written first: the first of the list (the newest) whose name
// is "1" in any letter case; nullptr when none is.
[[nodiscard]] const Camera* firstCamera(const World& world);

// fn(camera) for each camera in the order written: firstCamera, then every
// other one in list order. A second camera named "1" is another record and
// comes in its turn.
template <class Fn> void forEachCameraInOrder(const World& world, Fn fn) {
    const Camera* first = firstCamera(world);
    if (first) fn(*first);
    for (const Camera* camera = world.cameras; camera; camera = camera->next)
        if (camera != first) fn(*camera);
}

// The map that colours a Segment's Shape: the Segment's own, else the
// Shape's; nullptr when neither has one.
[[nodiscard]] const SurfaceMap* segmentSurfaceMap(const Segment& segment);
