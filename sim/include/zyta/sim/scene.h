// The scene model: what an emulated camera looks at, as a timeline in camera space
// (millimetres; x right, y down, z away from the camera). A wall, optionally a person, zero or
// more hands moving through key frames, the light level over time, and how the camera's
// sensor degrades the picture. Scenes are read from JSON scene files (docs/scene-files.md);
// the built-in scenes are such files embedded in the library.
#pragma once

#include <zyta/export.h>
#include <zyta/sim/geometry.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zyta::sim {

// A colour, each channel 0..255.
struct Rgb {
    float r = 0, g = 0, b = 0;
};

enum class Pose { Open, Closed, Side, Point };
enum class HandSide { Right, Left };  // the person's right or left hand

// How the motion runs from one key to the next.
enum class Ease {
    Linear,  // constant speed
    Smooth,  // starts and ends at rest (smoothstep)
    Step,    // holds this key's values until the next key
    Curve,   // a smooth path through the neighbouring keys (Catmull-Rom)
};

struct HandKey {
    uint32_t t_ms = 0;
    Vec3 position;        // the palm's centre, mm
    Pose pose = Pose::Open;
    float roll = 0;       // degrees about the optical axis; positive turns the fingers clockwise
    float yaw = 0;        // degrees about the hand's long axis; positive turns the thumb toward
                          // the camera, 90 shows the hand edge-on
    float pitch = 0;      // degrees; positive tilts the fingers toward the camera
    float spread = 1;     // finger spread: 0 fingers together, 1 natural, 2 wide
    float bend = 0;       // extra curl of the fingers: 0 as the pose has it, 1 curled in
    Ease ease = Ease::Linear;
};

struct HandTrack {
    HandSide side = HandSide::Right;
    std::optional<Rgb> skin;  // default: the person's skin, or a medium tone
    float tremor_mm = 0;      // amplitude of the small unsteadiness of a held hand
    std::vector<HandKey> keys;  // at least one, in increasing time
};

enum class WallTexture { Plaster, Brick, Plain };

struct Wall {
    float distance_mm = 2750;
    Rgb color{196, 188, 172};
    WallTexture texture = WallTexture::Plaster;
    bool decor = true;  // a framed picture, a door frame and a skirting board
};

enum class ShirtPattern { Plain, Stripes, Check };

struct Person {
    // The point between the shoulder joints, in the middle of the body's depth.
    Vec3 position{0, 0, 1150};
    Rgb skin{224, 172, 138};
    Rgb shirt{60, 86, 140};
    ShirtPattern pattern = ShirtPattern::Plain;
    Rgb hair{58, 40, 28};
    bool short_sleeves = false;
    // The head sways from side to side by up to this much (mm), once per sway period, as a
    // living person's does; 0 holds it still.
    float sway_mm = 0;
    uint32_t sway_period_ms = 3000;
};

struct LightKey {
    uint32_t t_ms = 0;
    float level = 1;  // 1 = normal room light, 0 = dark
};

// How the camera's sensor spoils the picture.
struct Sensor {
    float noise = 0;           // colour noise, standard deviation in 8-bit levels
    float depth_noise_mm = 0;  // depth noise, standard deviation at 1 m (grows with distance squared)
    float holes = 0;           // 0..1: depth drop-outs on texture-less areas and occlusion edges
    bool vignette = true;      // darker picture corners
};

struct Scene {
    std::string name;
    uint64_t seed = 1;
    uint32_t duration_ms = 4000;  // length of the timeline
    bool loop = true;             // times past the end start over; else the last state holds
    Wall wall;
    std::optional<Person> person;
    std::vector<HandTrack> hands;
    std::vector<LightKey> light;  // empty = level 1 throughout
    Sensor sensor;
};

// Reads a scene from JSON text. `origin` names the file in error messages. On failure returns
// nothing and sets `error` to "ORIGIN: FIELD: what was expected".
ZYTA_PLATFORM_API std::optional<Scene> parse_scene(const std::string& json, const std::string& origin,
                                                   std::string& error);

// Reads a scene file.
ZYTA_PLATFORM_API std::optional<Scene> load_scene_file(const std::string& path, std::string& error);

const char* pose_name(Pose pose);

}  // namespace zyta::sim
