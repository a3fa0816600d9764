/*
 * Makes lights and cameras from the scene's pools, gives each a Segment and keeps the World's two
 * lists, which grow at the head. A light enters its list as it is made; a camera stays out until
 * addCamera.
 */
#include "scene/light.h"

#include "scene/pool.h"
#include "scene/sceneState.h"
#include "scene/segment.h"
#include "scene/text.h"
#include "scene/world.h"

namespace {

LightState& lights() { return scene().lights; }
World& world() { return scene().world; }

} // namespace

// The light must not be listed yet: the reset clears its next link and would drop the lights
// behind it.
Light* initLight(Light* light) {
    if (!light) return nullptr;
    *light = Light{};
    addLight(light);
    return light;
}

void addLight(Light* light) {
    if (!light) return;
    light->next = world().lights;
    world().lights = light;
}

Light* createLight() {
    // The Segment first: a Light in the list always has its Segment.
    Segment* segment = createSegment(nullptr);
    if (!segment) return nullptr;
    Light* light = initLight(lights().lightPool.create());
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
    if (!camera) return;
    camera->next = world().cameras;
    world().cameras = camera;
}

Camera* createCamera() {
    Segment* segment = createSegment(nullptr);
    if (!segment) return nullptr;
    Camera* camera = initCamera(lights().cameraPool.create());
    if (!camera) return nullptr;
    camera->segment = segment;
    // The first camera made becomes current at once, before it is listed.
    if (!world().currentCamera) world().currentCamera = camera;
    return camera;
}

// Of two cameras with equal names, the one added later is found.
Camera* findCamera(std::string_view name) {
    for (Camera* c = world().cameras; c; c = c->next)
        if (equalsIgnoreCase(c->name, name)) return c;
    return nullptr;
}
