#include "scene/light.h"

#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

struct LightPools {
    Pool<Light> lights;
    Pool<Camera> cameras;
};
LightPools pools;

} // namespace

void resetLights() { pools = LightPools{}; }

Light* initLight(Light* light) {
    if (!light) return nullptr;
    *light = Light{};
    addLight(light);
    return light;
}

void addLight(Light* light) {
    if (!light || !currentWorld) return;
    light->next = currentWorld->lights;
    currentWorld->lights = light;
}

Light* createLight() {
    // The Segment first: a Light in the list always has its Segment.
    Segment* segment = createSegment(nullptr);
    if (!segment) return nullptr;
    Light* light = initLight(pools.lights.create());
    if (!light) return nullptr;
    light->segment = segment;
    return light;
}

Camera* initCamera(Camera* camera) {
    if (!camera) return nullptr;
    *camera = Camera{};
    return camera;
}

void addCamera(Camera* camera) {
    if (!camera || !currentWorld) return;
    camera->next = currentWorld->cameras;
    currentWorld->cameras = camera;
}

Camera* createCamera() {
    Segment* segment = createSegment(nullptr);
    if (!segment) return nullptr;
    Camera* camera = initCamera(pools.cameras.create());
    if (!camera) return nullptr;
    camera->segment = segment;
    if (!currentWorld->currentCamera) currentWorld->currentCamera = camera;
    return camera;
}

Camera* findCamera(std::string_view name) {
    for (Camera* c = currentWorld ? currentWorld->cameras : nullptr; c; c = c->next)
        if (equalsIgnoreCase(c->name, name)) return c;
    return nullptr;
}
