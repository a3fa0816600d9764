#pragma once
// Lights and cameras, each placed by a Segment of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "scene/pool.h"
#include "scene/text.h"

struct Segment;

enum class LightType : std::uint8_t { DIRECTIONAL = 1, POINT = 2 };
inline constexpr std::uint16_t LIGHT_ON = 0x01;

struct Light {
    LightType type = LightType::DIRECTIONAL;
    std::uint16_t lightFlags = LIGHT_ON;
    float intensity = 0.5f;
    Segment* segment = nullptr;
    Light* next = nullptr;
    std::string name{NO_NAME};
};

struct Camera {
    float hither = 10.0f;
    float yon = 1000000000.0f;
    float zoom = 4.0f;
    float aspect = 1.33f;
    Segment* segment = nullptr;
    Camera* next = nullptr;
    std::string name{NO_NAME};
};

// The storage of a scene's Lights and Cameras; the World lists them.
struct LightState {
    Pool<Light> lightPool;
    Pool<Camera> cameraPool;
};

[[nodiscard]] Light* createLight();
// Gives light the defaults of a new Light and enters it in the World's list.
Light* initLight(Light* light);
void addLight(Light* light);
[[nodiscard]] Camera* createCamera();
// Gives camera the defaults of a new Camera; it enters no list.
Camera* initCamera(Camera* camera);
void addCamera(Camera* camera);
[[nodiscard]] Camera* findCamera(std::string_view name);
