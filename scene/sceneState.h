#pragma once
// The state of one scene as a conversion builds it: the World, the storage
// of its records and the look-ups beside them, and what became of storage.
// Nothing of it is shared between conversions, so two worlds can convert
// side by side in one process, each on its own thread.
//
// The scene's functions (createSegment, findSurfaceMap, tryGrow, ...) are
// called from deep inside the readers, so they do not take the state as an
// argument: they work on the SceneState bound to the calling thread, which
// a SceneBinding binds for as long as it lives. Every thread that builds
// the scene or takes storage for it binds the same one.
#include "scene/light.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/surface.h"
#include "scene/world.h"

struct SceneState {
    World world;
    SegmentState segments;
    ShapeState shapes;
    SurfaceState surfaces;
    LightState lights;
    AllocationBudget budget;
    StorageState storage;
};

// The SceneState bound to this thread; nullptr while none is.
extern constinit thread_local SceneState* boundScene;

// The SceneState bound to this thread, which must have one.
[[nodiscard]] inline SceneState& scene() { return *boundScene; }

// Binds a SceneState to the calling thread while it lives; the one bound
// before is bound again after it.
class SceneBinding {
  public:
    explicit SceneBinding(SceneState& state) noexcept : previous_(boundScene) {
        boundScene = &state;
    }
    ~SceneBinding() { boundScene = previous_; }
    SceneBinding(const SceneBinding&) = delete;
    SceneBinding& operator=(const SceneBinding&) = delete;

  private:
    SceneState* previous_;
};
