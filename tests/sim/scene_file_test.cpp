/*
 * Checks parse_scene and load_scene_file. A scene setting every field must be read in full, with
 * each key frame taking the fields it omits from the key before it. Malformed scenes must be
 * rejected with a message that starts with the file name, gives the field's path and says what was
 * expected. A missing file must be reported by its path, and numbers must parse the same whatever
 * decimal separator the C locale uses.
 */
#include <zyta/sim/scene.h>

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

namespace {

using namespace zyta::sim;

TEST(SceneFile, ReadsEveryFieldAndCarriesKeyFieldsForward) {
    std::string error;
    // The scene text holds a // comment, which the parser must accept. Colour "#102030" gives
    // channels on a 0 to 255 scale, so blue is 0x30.
    auto scene = parse_scene(R"({
        // a comment, as scene authors write them
        "name": "test", "seed": 42, "duration_ms": 3000, "loop": false,
        "wall": {"distance_mm": 2600, "color": "#102030", "texture": "brick", "decor": false},
        "person": {"position": [10, 20, 1100], "skin": "dark", "shirt": [1, 2, 3], "pattern": "check",
                   "hair": "#000000", "short_sleeves": true},
        "hands": [{"side": "left", "skin": "light", "tremor_mm": 0.5, "keys": [
            {"t_ms": 0, "position": [1, 2, 600], "pose": "point", "roll": 10, "yaw": 20, "pitch": 30,
             "spread": 1.5, "bend": 0.25, "ease": "curve"},
            {"t_ms": 500, "position": [4, 5, 650]},
            {"t_ms": 900, "pose": "side"}]}],
        "light": [{"t_ms": 0, "level": 1}, {"t_ms": 1000, "level": 0.5}],
        "sensor": {"noise": 3, "depth_noise_mm": 2, "holes": 0.5, "vignette": false}
    })", "scene.json", error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->name, "test");
    EXPECT_EQ(scene->seed, 42u);
    EXPECT_FALSE(scene->loop);
    EXPECT_EQ(scene->wall.texture, WallTexture::Brick);
    EXPECT_FLOAT_EQ(scene->wall.color.b, 0x30);
    ASSERT_TRUE(scene->person);
    EXPECT_EQ(scene->person->pattern, ShirtPattern::Check);
    EXPECT_TRUE(scene->person->short_sleeves);
    ASSERT_EQ(scene->hands.size(), 1u);
    const auto& keys = scene->hands[0].keys;
    ASSERT_EQ(keys.size(), 3u);
    // The second key changes only the position; the third only the pose.
    EXPECT_EQ(keys[1].pose, Pose::Point);
    // Key 1 keeps pose point, pitch 30 and curve easing from key 0. Key 2 keeps z = 650 from key 1
    // and bend 0.25, carried from key 0 through key 1.
    EXPECT_FLOAT_EQ(keys[1].pitch, 30);
    EXPECT_EQ(keys[1].ease, Ease::Curve);
    EXPECT_FLOAT_EQ(keys[2].position.z, 650);
    EXPECT_EQ(keys[2].pose, Pose::Side);
    EXPECT_FLOAT_EQ(keys[2].bend, 0.25f);
    EXPECT_FLOAT_EQ(scene->light[1].level, 0.5f);
    EXPECT_FLOAT_EQ(scene->sensor.holes, 0.5f);
}

// Holds one malformed scene and two fragments its error message must contain.
struct BadScene {
    const char* json;
    const char* field;     // the field the message must name
    const char* expected;  // and what it must say was expected
};

class SceneFileErrors : public testing::TestWithParam<BadScene> {};

TEST_P(SceneFileErrors, NameTheFileTheFieldAndWhatWasExpected) {
    std::string error;
    EXPECT_FALSE(parse_scene(GetParam().json, "scene.json", error));
    // rfind from position 0 matches only at the very start, so the message must begin with the
    // file name and a colon.
    EXPECT_EQ(error.rfind("scene.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().field), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// Builds a valid single-key hand and inserts extra fields into that key by string-literal
// concatenation, so each case changes one field.
#define KEY(extra) R"({"hands": [{"keys": [{"t_ms": 0, "position": [0, 0, 500])" extra R"(}]}]})"

// Each case breaks one rule: syntax, top-level type, unknown or out-of-range fields, or key times
// that go backwards or past duration_ms. Others give an empty key list, two hands without a side
// where the second clashes with the right hand, or malformed colours, enum names and numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneFileErrors,
    testing::Values(
        BadScene{R"({"seed": 1,)", "not valid JSON", "line 1"},
        BadScene{R"([1, 2])", "(top level)", "expected an object"},
        BadScene{R"({"sead": 1})", "sead", "unknown field (expected name, seed"},
        BadScene{R"({"seed": -3})", "seed", "expected a whole number 0 or more"},
        BadScene{R"({"duration_ms": 0})", "duration_ms", "at least 1 ms"},
        BadScene{R"({"duration_ms": 12.5})", "duration_ms", "whole number of milliseconds"},
        BadScene{KEY(R"(, "pose": "fist")"), "hands[0].keys[0].pose",
                 "expected open, closed, side or point, not \"fist\""},
        BadScene{R"({"hands": [{"keys": [{"t_ms": 0}]}]})", "hands[0].keys[0].position", "missing"},
        BadScene{R"({"hands": [{"keys": [{"t_ms": 0, "position": [0, 0, 50]}]}]})", "hands[0].keys[0].position[2]",
                 "from 100 to 20000 mm"},
        BadScene{R"({"hands": [{"keys": [{"t_ms": 0, "position": [0, 0]}]}]})", "hands[0].keys[0].position",
                 "[x, y, z]"},
        BadScene{R"({"hands": [{"keys": [{"t_ms": 500, "position": [0, 0, 500]}, {"t_ms": 400}]}]})",
                 "hands[0].keys[1].t_ms", "after the previous key's 500 ms"},
        BadScene{R"({"duration_ms": 1000, "hands": [{"keys": [{"t_ms": 2000, "position": [0, 0, 500]}]}]})",
                 "hands[0].keys[0].t_ms", "within the scene's duration_ms"},
        BadScene{R"({"hands": [], "x": 1})", "x", "unknown field"},
        BadScene{R"({"hands": [{"keys": []}]})", "hands[0].keys", "at least one key frame"},
        BadScene{KEY(R"(, "bend": 2)"), "hands[0].keys[0].bend", "from 0 to 1"},
        BadScene{KEY(R"(, "ease": "bouncy")"), "hands[0].keys[0].ease", "linear, smooth, step or curve"},
        BadScene{R"({"hands": [{"keys": [{"t_ms": 0, "position": [0, 0, 500]}]},
                                {"keys": [{"t_ms": 0, "position": [0, 0, 500]}]}]})",
                 "hands[1].side", "already the right hand"},
        BadScene{R"({"person": {"shirt": "#12345"}})", "person.shirt", "expected a colour"},
        BadScene{R"({"person": {"skin": "green"}})", "person.skin", "light, medium, tan, brown, dark"},
        BadScene{R"({"person": {"position": [0, 0, 2600]}})", "person.position[2]", "250 mm in front of the wall"},
        BadScene{R"({"light": [{"t_ms": 0, "level": -1}]})", "light[0].level", "from 0 to 4"},
        BadScene{R"({"sensor": {"holes": "some"}})", "sensor.holes", "expected a number"},
        BadScene{R"({"wall": {"texture": "wood"}})", "wall.texture", "plaster, brick or plain"}),
    [](const testing::TestParamInfo<BadScene>& info) {
        std::string name;
        // Makes a test name from the field path by replacing every character that is not a letter
        // or digit, so hands[0].keys[0].pose becomes hands_0__keys_0__pose. The index prefix keeps
        // names apart where two cases share a field. The cast to unsigned char keeps isalnum
        // defined for bytes above 127.
        for (const char* c = info.param.field; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return std::to_string(info.index) + "_" + name;
    });

TEST(SceneFile, AMissingFileIsNamed) {
    std::string error;
    // The path cannot exist. The message must name it, followed by "cannot open".
    EXPECT_FALSE(load_scene_file("/nonexistent/dir/scene.json", error));
    EXPECT_NE(error.find("/nonexistent/dir/scene.json: cannot open"), std::string::npos) << error;
}

TEST(SceneFile, NumbersReadTheSameUnderADecimalCommaLocale) {
    // setlocale with nullptr only queries. The name is copied because the returned pointer may be
    // overwritten by the next setlocale call.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    // de_DE.UTF-8 uses a comma as its decimal separator, which locale-dependent C conversions such
    // as strtod follow.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup.sh generates de_DE.UTF-8";
    std::string error;
    auto scene = parse_scene(R"({"hands": [{"keys": [{"t_ms": 0, "position": [12.5, -0.25, 600.75]}]}],
                                 "light": [{"t_ms": 0, "level": 0.5}]})",
                             "scene.json", error);
    // The locale is restored before any ASSERT that could return early, so a failed parse cannot
    // leave later tests in this locale.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(scene) << error;
    EXPECT_FLOAT_EQ(scene->hands[0].keys[0].position.x, 12.5f);
    EXPECT_FLOAT_EQ(scene->hands[0].keys[0].position.y, -0.25f);
    EXPECT_FLOAT_EQ(scene->hands[0].keys[0].position.z, 600.75f);
    EXPECT_FLOAT_EQ(scene->light[0].level, 0.5f);
}

}  // namespace
