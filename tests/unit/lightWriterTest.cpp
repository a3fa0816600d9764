/*
 * Checks the exact VRML text that writeLight and writeCamera produce for a single record. Each
 * test creates a record, changes its fields or its Segment's matrices, renders it through
 * written() and compares the whole string, so a changed digit, tab or blank line fails. World
 * matrices are set directly, because the writers take placement from them and not from the local
 * ones. Positions come out divided by 1000 with z negated, while a light's direction keeps its
 * sign.
 */
#include <functional>
#include <string>

#include "output/output.h"
#include "output/settings.h"
#include "scene/light.h"
#include "scene/math.h"
#include "scene/segment.h"
#include "scene/world.h"
#include "testSupport.h"
#include "vrml/lightWriter.h"

namespace {

class LightWriter : public CleanState {};

// Starts from an empty Output and default WriterSettings on each call, so the result holds this
// one node and nothing from an earlier call.
std::string written(const Light& light) {
    Output out;
    writeLight(out, light, WriterSettings{});
    return out.text;
}

std::string written(const Camera& camera) {
    Output out;
    writeCamera(out, camera, WriterSettings{});
    return out.text;
}

} // namespace

TEST_F(LightWriter, LightNodes) {
    struct Case {
        const char* label;
        // Changes a newly created light before it is written; an empty function leaves the
        // defaults in place.
        std::function<void(Light&)> set;
        std::string expected;
    };
    // The named rows cover three rules: an ordinary name gives a DEF, "1" gains an underscore
    // because a VRML name cannot begin with a digit, and "NO name" counts as unnamed whatever its
    // case. Values that match the VRML defaults, intensity 1 and a light that is on, produce no
    // line.
    const Case cases[] = {
        {"unnamed directional at identity", [](Light&) {},
         "DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n\tintensity 0.500000\n}\n\n"},
        {"direction is the world rotation's third column, not mirrored",
         [](Light& l) {
             // A half turn about X takes the third column from 0 0 1 to 0 0 -1. If the quarter
             // turn in the local matrix counted, the direction would swing onto the x axis.
             rotateMatrixX(*ownWorld(l.segment), 180);
             rotateMatrixY(*ownLocal(l.segment), 90); // local plays no part
         },
         "DirectionalLight {\n\tdirection 0.000000 0.000000 -1.000000\n\tintensity "
         "0.500000\n}\n\n"},
        {"point light at its world translation",
         [](Light& l) {
             l.type = LightType::POINT;
             // 100, 200, 300 becomes 0.1, 0.2, -0.3; the local 1, 1, 1 is there to show up in the
             // digits if it were ever used.
             ownWorld(l.segment)->translation = Vector{100, 200, 300};
             ownLocal(l.segment)->translation = Vector{1, 1, 1};
         },
         "PointLight {\n\tlocation 0.100000 0.200000 -0.300000\n\tintensity 0.500000\n}\n\n"},
        {"intensity 1 has no line", [](Light& l) { l.intensity = 1.0f; },
         "DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n}\n\n"},
        {"intensity 0.25", [](Light& l) { l.intensity = 0.25f; },
         "DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n\tintensity 0.250000\n}\n\n"},
        {"named", [](Light& l) { l.name = "sun"; },
         "DEF sun DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n\tintensity "
         "0.500000\n}\n\n"},
        {"named 1", [](Light& l) { l.name = "1"; },
         "DEF _1 DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n\tintensity "
         "0.500000\n}\n\n"},
        {"named no name", [](Light& l) { l.name = "NO name"; },
         "DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n\tintensity 0.500000\n}\n\n"},
        {"off", [](Light& l) { l.lightFlags = 0; },
         "DirectionalLight {\n\tdirection 0.000000 0.000000 1.000000\n\ton FALSE\n\tintensity "
         "0.500000\n}\n\n"},
        {"point light off at full intensity",
         [](Light& l) {
             l.type = LightType::POINT;
             l.lightFlags = 0;
             l.intensity = 1.0f;
         },
         "PointLight {\n\tlocation 0.000000 0.000000 0.000000\n\ton FALSE\n}\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new light for each row keeps one row's changes out of the next.
        Light* light = createLight();
        c.set(*light);
        EXPECT_EQ(written(*light), c.expected);
    }
}

TEST_F(LightWriter, CameraPositionIsScaledAndMirrored) {
    Camera* named = createCamera();
    named->name = "1";
    // The camera_ prefix already supplies a leading letter, so "1" needs no extra underscore here.
    // An unturned camera gets the fixed axis 0 0 1 and the angle as 0.0, not with six decimals.
    EXPECT_EQ(written(*named), "DEF camera_1 PerspectiveCamera {\n"
                               "\tposition 0.000000 0.000000 0.000000\n"
                               "\torientation 0.000000 0.000000 1.000000 0.0\n"
                               "}\n\n");

    Camera* placed = createCamera();
    // The dot cannot stay in the node name and comes out as an underscore.
    placed->name = "top.view";
    ownWorld(placed->segment)->translation = Vector{100, 200, 300};
    const std::string expected = "DEF camera_top_view PerspectiveCamera {\n"
                                 "\tposition 0.100000 0.200000 -0.300000\n"
                                 "\torientation 0.000000 0.000000 1.000000 0.0\n"
                                 "}\n\n";
    EXPECT_EQ(written(*placed), expected);
    // Clipping and zoom do not reach the output.
    placed->hither = 1;
    placed->yon = 5;
    placed->zoom = 0.5f;
    EXPECT_EQ(written(*placed), expected);
}

TEST_F(LightWriter, CameraOrientationIsTheMirroredWorldRotation) {
    struct Case {
        const char* label;
        std::function<void(Matrix&)> turn;
        const char* line;
    };
    // Negating z reverses turns about X and Y: 90 about Y gives the axis 0 -1 0 with 1.570796, and
    // -30 about X gives 1 0 0 with 0.523599. The angle stays positive and the axis carries the
    // sign. Half turns look the same in either sense, so they keep a positive axis. The negative
    // zero equals zero in a float comparison but not in a bytewise one.
    const Case cases[] = {
        {"180 about Y", [](Matrix& m) { rotateMatrixY(m, 180); },
         "\torientation 0.000000 1.000000 0.000000 3.141593\n"},
        {"90 about Y", [](Matrix& m) { rotateMatrixY(m, 90); },
         "\torientation 0.000000 -1.000000 0.000000 1.570796\n"},
        {"-30 about X", [](Matrix& m) { rotateMatrixX(m, -30); },
         "\torientation 1.000000 0.000000 0.000000 0.523599\n"},
        // The mirror keeps the sense of a turn about Z.
        {"90 about Z", [](Matrix& m) { rotateMatrixZ(m, 90); },
         "\torientation 0.000000 0.000000 1.000000 1.570796\n"},
        {"180 about X", [](Matrix& m) { rotateMatrixX(m, 180); },
         "\torientation 1.000000 0.000000 0.000000 3.141593\n"},
        {"negative zeros are still the identity", [](Matrix& m) { m.rotation[1] = -0.0f; },
         "\torientation 0.000000 0.000000 1.000000 0.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Camera* camera = createCamera();
        c.turn(*ownWorld(camera->segment));
        // An unnamed camera has no DEF, and turning it leaves the position at zero, so only the
        // orientation line differs between rows.
        EXPECT_EQ(written(*camera), std::string("PerspectiveCamera {\n"
                                                "\tposition 0.000000 0.000000 0.000000\n") +
                                        c.line + "}\n\n");
    }
}
