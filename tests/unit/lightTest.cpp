// Light and Camera records, their lists and the look-up of a Camera by name.
#include <vector>

#include "scene/light.h"
#include "scene/pool.h"
#include "scene/segment.h"
#include "scene/world.h"
#include "testSupport.h"

namespace {

using LightTest = CleanState;

// Follows the next pointers from the world's head, so index 0 is the head of the list and an empty
// list gives an empty vector. Comparing whole vectors therefore checks order and length together.
std::vector<Light*> lights() {
    std::vector<Light*> out;
    for (Light* l = scene().world.lights; l; l = l->next) out.push_back(l);
    return out;
}

std::vector<Camera*> cameras() {
    std::vector<Camera*> out;
    for (Camera* c = scene().world.cameras; c; c = c->next) out.push_back(c);
    return out;
}

// Creates, names and lists a Camera in that order, because createCamera by itself leaves it out of
// the list. A null name keeps the default "No Name", and a failed creation returns null before
// anything is added.
Camera* addedCamera(const char* name) {
    Camera* c = createCamera();
    if (!c) return nullptr;
    if (name) c->name = name;
    addCamera(c);
    return c;
}

} // namespace

TEST_F(LightTest, NewLightIsADirectionalOneAtTheHead) {
    Light* light = createLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, LightType::DIRECTIONAL);
    EXPECT_TRUE(light->lightFlags & LIGHT_ON);
    EXPECT_EQ(light->intensity, 0.5f);
    EXPECT_EQ(light->name, "No Name");
    // createLight has already linked the record; no addLight call is needed, unlike a Camera,
    // which has to be added.
    EXPECT_EQ(lights(), std::vector<Light*>{light});
    // Placed by a new root Segment of its own, carrying no Shape.
    ASSERT_NE(light->segment, nullptr);
    EXPECT_EQ(scene().world.rootSegments, light->segment);
    EXPECT_EQ(light->segment->shape, nullptr);
    EXPECT_EQ(light->segment->parent, nullptr);
}

TEST_F(LightTest, LightsRunNewestFirst) {
    Light* a = createLight();
    Light* b = createLight();
    Light* c = createLight();
    EXPECT_EQ(lights(), (std::vector<Light*>{c, b, a}));
    EXPECT_NE(a->segment, b->segment);
    // Adding null is accepted and leaves the list as it was.
    addLight(nullptr);
    EXPECT_EQ(lights(), (std::vector<Light*>{c, b, a}));
}

TEST_F(LightTest, CameraDefaultsAndTheFirstBecomesCurrent) {
    Camera* first = createCamera();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->hither, 10.0f);
    EXPECT_EQ(first->yon, 1000000000.0f);
    EXPECT_EQ(first->zoom, 4.0f);
    EXPECT_EQ(first->aspect, 1.33f);
    EXPECT_EQ(first->name, "No Name");
    ASSERT_NE(first->segment, nullptr);
    EXPECT_EQ(scene().world.rootSegments, first->segment);
    EXPECT_EQ(scene().world.currentCamera, first);

    // Only the first Camera takes the current place; creating another must not displace it.
    Camera* second = createCamera();
    EXPECT_EQ(scene().world.currentCamera, first);
    EXPECT_TRUE(cameras().empty()); // only addCamera lists them
    // Added in the reverse of their creation order, so the expected first, second shows that the
    // list follows the adding and not the creating.
    addCamera(second);
    addCamera(first);
    addCamera(nullptr);
    EXPECT_EQ(cameras(), (std::vector<Camera*>{first, second}));
}

TEST_F(LightTest, FindCameraTakesTheNewestMatchIgnoringCase) {
    EXPECT_EQ(findCamera("1"), nullptr); // empty list
    Camera* top = addedCamera("TOP");
    // The repeated "1" and the two unnamed Cameras give findCamera duplicates to choose between;
    // the one added last must win.
    Camera* olderOne = addedCamera("1");
    Camera* olderUnnamed = addedCamera(nullptr);
    Camera* newerOne = addedCamera("1");
    Camera* newerUnnamed = addedCamera(nullptr);
    (void)addedCamera("side");
    EXPECT_EQ(findCamera("top"), top);
    EXPECT_EQ(findCamera("ToP"), top);
    EXPECT_EQ(findCamera("1"), newerOne);
    EXPECT_EQ(findCamera("No Name"), newerUnnamed);
    // The whole name has to match: "to" is only the start of "TOP".
    EXPECT_EQ(findCamera("to"), nullptr);
    EXPECT_EQ(findCamera("front"), nullptr);
    EXPECT_NE(olderOne, newerOne);
    EXPECT_NE(olderUnnamed, newerUnnamed);

    // A Camera created but not added is not found.
    Camera* loose = createCamera();
    loose->name = "loose";
    EXPECT_EQ(findCamera("loose"), nullptr);
}

// Each statement makes one Light or Camera with a Segment of its own; a
// directional light along 0 0 0 stays in the list, unturned, and says so.
TEST_F(LightTest, StatementResults) {
    // The rows below name base, so it has to exist before they run.
    runStatements("segment base");
    struct Case {
        StatementHandler handler;
        const char* line;
        HandlerRun run;
    };
    // The rows share one scene and their records pile up: five light rows, including the two that
    // report ERROR_ZERO_DIRECTION, and one camera row give the sizes checked after the loop.
    // Adding or moving a row changes those checks too.
    for (const Case& c : {Case{handleLight, "light 1 2 3", {0, 1}},
                          Case{handleLight, "mlight 0 0 0", {0, 1}}, // a point light
                          Case{handleLight, "light 0 0 -1 1 64 sun=base", {0, 1}},
                          Case{handleLight, "light 0 0 0 1", {ERROR_ZERO_DIRECTION, 1}},
                          Case{handleLight, "mlight 0,0,0,spot,32", {ERROR_ZERO_DIRECTION, 1}},
                          Case{handleCamera, "camera 1 1 2 3 10 20 30", {0, 1}},
                          Case{handleAttachview, "attachview nosuch", {0, 0}},
                          Case{handleAttachview, "attachview base", {0, 0}}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(runHandler(c.handler, c.line), c.run);
    }
    ASSERT_EQ(lights().size(), 5u);
    // The head is the last light made, from "mlight 0,0,0,spot,32": spot gives a directional light
    // and 32 an intensity of 0.25. Its zero direction leaves the local matrix at the identity.
    EXPECT_EQ(lights()[0]->type, LightType::DIRECTIONAL);
    EXPECT_EQ(lights()[0]->intensity, 0.25f);
    EXPECT_TRUE(isIdentity(lights()[0]->segment->local));
    EXPECT_EQ(cameras().size(), 1u);

    // With no budget left both handlers report ERROR_NO_MEMORY, and the unchanged sizes below show
    // that a failed statement lists nothing.
    scene().budget.remaining = 0;
    EXPECT_EQ(runHandler(handleLight, "light 1 0 0 1"), (HandlerRun{ERROR_NO_MEMORY, 0}));
    EXPECT_EQ(runHandler(handleCamera, "camera c"), (HandlerRun{ERROR_NO_MEMORY, 0}));
    scene().budget.remaining = -1;
    EXPECT_EQ(lights().size(), 5u);
    EXPECT_EQ(cameras().size(), 1u);
}

TEST_F(LightTest, CreationFailsWhenStorageRunsOut) {
    for (const long budget : {0L, 1L}) { // none, or the Segment but not the record
        SCOPED_TRACE(budget);
        startAfresh();
        scene().budget.remaining = budget;
        EXPECT_EQ(createLight(), nullptr);
        EXPECT_TRUE(lights().empty());
        // Set again because the failed createLight may have used up the budget; otherwise the
        // budget of 1 might not reach createCamera.
        scene().budget.remaining = budget;
        EXPECT_EQ(createCamera(), nullptr);
        // A Camera that could not be completed must not be left behind as the current one.
        EXPECT_EQ(scene().world.currentCamera, nullptr);
    }
}
