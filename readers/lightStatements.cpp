// light, mlight, camera and attachview.
#include <cmath>

#include "readers/numbers.h"
#include "readers/readingState.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/segment.h"
#include "scene/text.h"

namespace {

// The rotation is nine floats stored row by row, so a column's elements lie three apart: column 2
// fills elements 2, 5 and 8.
void setColumn(Matrix& m, int column, const Vector& v) {
    m.rotation[column] = v.x;
    m.rotation[3 + column] = v.y;
    m.rotation[6 + column] = v.z;
}

} // namespace

// The light exists from the first line on, and no later return takes it back: ERROR_ZERO_DIRECTION
// still leaves a light with its name, intensity and parent.
int handleLight(const Statement& s) {
    Light* light = createLight();
    if (!light) return ERROR_NO_MEMORY;
    s.warnMissing(1, {"x", "y", "z"}, "taken as 0");
    // These are a position for kind 0 and a direction for any other kind, so they can't be applied
    // until the kind is known.
    const float x = s.floatArgument(1, 0), y = s.floatArgument(2, 0), z = s.floatArgument(3, 0);
    // Missing, the kind is 0: a point light.
    const int kind =
        s.has(4) && equalsIgnoreCase(s.argument(4), "spot") ? 1 : s.decimalArgument(4, 0);
    if (s.has(5)) light->intensity = intensityFromSteps(s.floatArgument(5, 0));
    if (s.has(6)) {
        // From "lamp=arm" the light is named lamp and hung under the segment arm; "lamp=" attaches
        // nothing and gives no warning.
        const NameSplit split = splitAtEquals(s.argument(6));
        if (split.hasRest && !split.rest.empty()) {
            if (Segment* parent = findSegment(split.rest))
                attachSegment(light->segment, parent);
            else
                warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no segment named '",
                     split.rest, "', the light stays a root");
        }
        light->name.assign(split.name);
    }
    Segment* segment = light->segment;
    if (kind == 0) {
        light->type = LightType::POINT;
        setSegmentPosition(segment, x, y, z);
        return 0;
    }
    // A directional light shines along column 2 of its Segment's rotation;
    // columns 1 and 0 complete an orthonormal frame around it.
    setSegmentLocal(segment, identityMatrix());
    Vector v{x, y, z};
    // This is tested before normalizing, as a zero vector has no direction. The segment keeps the
    // identity set above, whose column 2 is the 0 0 1 of the warning.
    if (vectorLength(v) == 0) {
        warn(WarningKind::BAD_VALUE, s.place, s.tokens[0],
             ": a directional light along 0 0 0 has no direction, it shines along 0 0 1");
        return ERROR_ZERO_DIRECTION;
    }
    // Only the direction counts, not the length: 0 0 5 gives the same light as 0 0 1.
    normalizeVector(v);
    Matrix frame = identityMatrix();
    setColumn(frame, 2, v);
    const Vector u = std::fabs(x) > std::fabs(y) ? Vector{v.z, v.y, -v.x} : Vector{v.x, v.z, -v.y};
    setColumn(frame, 1, u);
    Vector w;
    unitCross(w, u, v);
    setColumn(frame, 0, w);
    setSegmentLocal(segment, frame);
    light->type = LightType::DIRECTIONAL;
    return 0;
}

int handleCamera(const Statement& s) {
    Camera* camera = createCamera();
    if (!camera) return ERROR_NO_MEMORY;
    camera->zoom = s.floatArgument(8, 4.0f);
    // Without arguments 9 and 10, the camera takes the world's defaults as they stand at this
    // statement; changing those later doesn't alter it.
    camera->hither = s.floatArgument(9, reading().world.defaultHither);
    camera->yon = s.floatArgument(10, reading().world.defaultYon);
    camera->name.assign(s.argument(1));
    addCamera(camera);
    // The camera statement alone turns about X, then Y, then Z.
    rotateSegment(camera->segment, s.floatArgument(5, 0), 0);
    // Turns about different axes don't commute, so swapping these calls would change where the
    // camera looks.
    rotateSegment(camera->segment, s.floatArgument(6, 0), 1);
    rotateSegment(camera->segment, s.floatArgument(7, 0), 2);
    setSegmentPosition(camera->segment, s.floatArgument(2, 0), s.floatArgument(3, 0),
                       s.floatArgument(4, 0));
    // Each camera statement replaces this pointer, so attachview acts on the latest camera before
    // it.
    reading().world.lastCamera = camera;
    return 0;
}

int handleAttachview(const Statement& s) {
    Segment* target = findSegment(s.argument(1));
    if (!reading().world.lastCamera)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0],
             ": no camera statement before this line, nothing is attached");
    else if (!target)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no segment named '", s.argument(1),
             "', nothing is attached");
    // This holds exactly when neither warning above was given.
    if (target && reading().world.lastCamera)
        attachSegment(reading().world.lastCamera->segment, target);
    // A failed attachment is reported by its warning alone, not by the result.
    return 0;
}
