/*
 * Gives each thread its own scene pointer, constant-initialized so reads need no initialization
 * check.
 */
#include "scene/sceneState.h"

constinit thread_local SceneState* boundScene = nullptr;
