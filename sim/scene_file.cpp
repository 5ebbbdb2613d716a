// Scene files: JSON in, a checked Scene out. Every error names the file, the field (as a path
// such as hands[0].keys[2].pose) and what was expected, so that a scene author can fix it
// without reading this code. Unknown fields are errors too: a misspelt field would otherwise
// be silently ignored.
#include <zyta/file_contents.h>
#include <zyta/sim/scene.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <utility>

namespace zyta::sim {
namespace {

using nlohmann::json;

// Thrown inside the parser only; parse_scene turns it into the error text.
struct FieldError {
    std::string path;
    std::string message;
};

// Every reader reports its first problem through this throw, so parsing stops at the first bad
// field and parse_scene alone turns it into text.
[[noreturn]] void fail(const std::string& path, const std::string& message) {
    throw FieldError{path, message};
}

// Gives the "not ..." part of messages; integer, unsigned and floating values all fall to the
// default and read as "a number".
std::string type_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "true/false";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "a list";
        case json::value_t::object: return "an object";
        case json::value_t::discarded: return "nothing";
        default: return "a number";
    }
}

// Joins with commas and a final "or": {"a", "b", "c"} gives "a, b or c", one word stays as it is,
// and an empty list gives "".
std::string join(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += i + 1 == words.size() ? " or " : ", ";
        out += words[i];
    }
    return out;
}

// One JSON object being read: hands out its fields by name and complains about the rest.
class Fields {
public:
    // Checks the whole object before any field is read, so an unknown or misspelt key is reported
    // even when other fields in the same object are also wrong; the first unknown key in the
    // object's iteration order wins.
    Fields(const json& object, std::string path, std::vector<std::string> known)
        : object_(object), path_(std::move(path)), known_(std::move(known)) {
        // An empty path means the root object, which messages call "(top level)".
        if (!object_.is_object()) fail(path_.empty() ? "(top level)" : path_, "expected an object, not " + type_name(object_));
        for (const auto& item : object_.items()) {
            bool ok = false;
            for (const auto& k : known_) ok = ok || k == item.key();
            if (!ok) fail(child(item.key()), "unknown field (expected " + join(known_) + ")");
        }
    }

    // Root fields get no leading dot: "" and "seed" give "seed", while "wall" and "color" give
    // "wall.color".
    std::string child(const std::string& name) const { return path_.empty() ? name : path_ + "." + name; }
    // Returns a pointer into the object, or nullptr so optional fields can be skipped and keep
    // their defaults.
    const json* find(const std::string& name) const {
        auto it = object_.find(name);
        return it == object_.end() ? nullptr : &*it;
    }
    const json& need(const std::string& name) const {
        const json* v = find(name);
        if (!v) fail(child(name), "missing (this field is required)");
        return *v;
    }

private:
    // Held by reference, so a Fields must not outlive the json value it was built on; every use
    // here is local to one reader.
    const json& object_;
    std::string path_;
    std::vector<std::string> known_;
};

// Both bounds are inclusive, and NaN and infinities are rejected. The classic locale keeps the
// decimal point in bounds as '.'. dump() quotes the value as written: for a colour component of
// 300 the message reads "expected a number from 0 to 255, not 300".
double read_number(const json& v, const std::string& path, double lo, double hi, const char* unit = "") {
    if (!v.is_number()) fail(path, "expected a number, not " + type_name(v));
    double x = v.get<double>();
    if (!std::isfinite(x) || x < lo || x > hi) {
        std::ostringstream s;
        s.imbue(std::locale::classic());
        s << "expected a number from " << lo << " to " << hi << unit << ", not " << v.dump();
        fail(path, s.str());
    }
    return x;
}

// Floats such as 1.5 fail the type test; negative integers pass it but then fail the lower bound
// of 0.
uint32_t read_ms(const json& v, const std::string& path) {
    if (!v.is_number_integer() && !v.is_number_unsigned())
        fail(path, "expected a whole number of milliseconds, not " + (v.is_number() ? v.dump() : type_name(v)));
    // The range check leaves only 0..3600000, so the cast cannot wrap.
    return static_cast<uint32_t>(read_number(v, path, 0, 3600000, " ms"));
}

// Only JSON true or false is accepted; 0 and 1 are not converted.
bool read_bool(const json& v, const std::string& path) {
    if (!v.is_boolean()) fail(path, "expected true or false, not " + type_name(v));
    return v.get<bool>();
}

// Names match exactly, including case, and the order of choices is the order they are listed in
// the message. Both paths end in fail, so the function never returns without a match.
template <typename E>
E read_choice(const json& v, const std::string& path, std::initializer_list<std::pair<const char*, E>> choices) {
    std::vector<std::string> names;
    for (const auto& c : choices) names.emplace_back(c.first);
    if (v.is_string()) {
        for (const auto& c : choices)
            if (v.get<std::string>() == c.first) return c.second;
        fail(path, "expected " + join(names) + ", not \"" + v.get<std::string>() + "\"");
    }
    fail(path, "expected " + join(names) + ", not " + type_name(v));
}

// Only z has a caller-chosen lower bound (300 for a person, 100 for a hand key); x and y lie
// within ±20000 mm.
Vec3 read_vec3(const json& v, const std::string& path, double lo_z) {
    if (!v.is_array() || v.size() != 3) fail(path, "expected [x, y, z] in millimetres");
    Vec3 p{static_cast<float>(read_number(v[0], path + "[0]", -20000, 20000, " mm")),
           static_cast<float>(read_number(v[1], path + "[1]", -20000, 20000, " mm")),
           static_cast<float>(read_number(v[2], path + "[2]", lo_z, 20000, " mm"))};
    return p;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Named skin tones, from light to dark.
const std::pair<const char*, Rgb> kSkinTones[] = {
    {"light", {241, 200, 170}}, {"medium", {224, 172, 138}}, {"tan", {198, 140, 100}},
    {"brown", {150, 98, 66}},   {"dark", {98, 64, 46}},
};

// Accepts [r, g, b], "#rrggbb" in either case, and the skin-tone names only when skin_names is
// set; names are tried before hex. "#FF8000" gives 255, 128, 0. Array components are kept as
// unrounded floats.
Rgb read_color(const json& v, const std::string& path, bool skin_names = false) {
    if (v.is_array() && v.size() == 3) {
        return {static_cast<float>(read_number(v[0], path + "[0]", 0, 255)),
                static_cast<float>(read_number(v[1], path + "[1]", 0, 255)),
                static_cast<float>(read_number(v[2], path + "[2]", 0, 255))};
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (skin_names)
            for (const auto& [name, rgb] : kSkinTones)
                if (s == name) return rgb;
        if (s.size() == 7 && s[0] == '#') {
            int d[6];
            bool ok = true;
            // Once a digit is invalid the && stops assigning d, but d is only read when every
            // digit was valid.
            for (int i = 0; i < 6; ++i) ok = ok && (d[i] = hex_digit(s[1 + i])) >= 0;
            if (ok)
                return {float(d[0] * 16 + d[1]), float(d[2] * 16 + d[3]), float(d[4] * 16 + d[5])};
        }
    }
    fail(path, std::string("expected a colour: \"#rrggbb\" or [r, g, b] with 0..255") +
                   (skin_names ? ", or light, medium, tan, brown, dark" : "") + ", not " +
                   (v.is_string() ? "\"" + v.get<std::string>() + "\"" : type_name(v)));
}

// Fields left out keep the values of a default Wall.
Wall read_wall(const json& v, const std::string& path) {
    Fields f(v, path, {"distance_mm", "color", "texture", "decor"});
    Wall w;
    if (auto* x = f.find("distance_mm")) w.distance_mm = float(read_number(*x, f.child("distance_mm"), 300, 20000, " mm"));
    if (auto* x = f.find("color")) w.color = read_color(*x, f.child("color"));
    if (auto* x = f.find("texture"))
        w.texture = read_choice<WallTexture>(*x, f.child("texture"),
                                             {{"plaster", WallTexture::Plaster}, {"brick", WallTexture::Brick}, {"plain", WallTexture::Plain}});
    if (auto* x = f.find("decor")) w.decor = read_bool(*x, f.child("decor"));
    return w;
}

// sway_period_ms goes through read_number rather than read_ms, so a fractional value is accepted
// and the cast truncates it: 1500.7 becomes 1500.
Person read_person(const json& v, const std::string& path) {
    Fields f(v, path, {"position", "skin", "shirt", "pattern", "hair", "short_sleeves", "sway_mm", "sway_period_ms"});
    Person p;
    if (auto* x = f.find("position")) p.position = read_vec3(*x, f.child("position"), 300);
    if (auto* x = f.find("skin")) p.skin = read_color(*x, f.child("skin"), true);
    if (auto* x = f.find("shirt")) p.shirt = read_color(*x, f.child("shirt"));
    if (auto* x = f.find("pattern"))
        p.pattern = read_choice<ShirtPattern>(*x, f.child("pattern"),
                                              {{"plain", ShirtPattern::Plain}, {"stripes", ShirtPattern::Stripes}, {"check", ShirtPattern::Check}});
    if (auto* x = f.find("hair")) p.hair = read_color(*x, f.child("hair"));
    if (auto* x = f.find("short_sleeves")) p.short_sleeves = read_bool(*x, f.child("short_sleeves"));
    if (auto* x = f.find("sway_mm")) p.sway_mm = float(read_number(*x, f.child("sway_mm"), 0, 100, " mm"));
    if (auto* x = f.find("sway_period_ms"))
        p.sway_period_ms = static_cast<uint32_t>(read_number(*x, f.child("sway_period_ms"), 200, 60000, " ms"));
    return p;
}

// A key takes every field it does not give from the key before it.
HandKey read_key(const json& v, const std::string& path, const HandKey* previous) {
    Fields f(v, path, {"t_ms", "position", "pose", "roll", "yaw", "pitch", "spread", "bend", "ease"});
    // Each key starts as a copy of the one before it, so pose, angles, spread, bend, ease and
    // position carry forward; the first key starts from HandKey's defaults.
    HandKey k = previous ? *previous : HandKey{};
    // t_ms is never inherited: every key must give its own.
    k.t_ms = read_ms(f.need("t_ms"), f.child("t_ms"));
    // The first key must give a position, because need throws when it is absent; later keys read
    // one only when present.
    if (!previous || f.find("position")) k.position = read_vec3(f.need("position"), f.child("position"), 100);
    if (auto* x = f.find("pose"))
        k.pose = read_choice<Pose>(*x, f.child("pose"),
                                   {{"open", Pose::Open}, {"closed", Pose::Closed}, {"side", Pose::Side}, {"point", Pose::Point}});
    if (auto* x = f.find("roll")) k.roll = float(read_number(*x, f.child("roll"), -360, 360, " degrees"));
    if (auto* x = f.find("yaw")) k.yaw = float(read_number(*x, f.child("yaw"), -360, 360, " degrees"));
    if (auto* x = f.find("pitch")) k.pitch = float(read_number(*x, f.child("pitch"), -90, 90, " degrees"));
    if (auto* x = f.find("spread")) k.spread = float(read_number(*x, f.child("spread"), 0, 2));
    if (auto* x = f.find("bend")) k.bend = float(read_number(*x, f.child("bend"), 0, 1));
    if (auto* x = f.find("ease"))
        k.ease = read_choice<Ease>(*x, f.child("ease"),
                                   {{"linear", Ease::Linear}, {"smooth", Ease::Smooth}, {"step", Ease::Step}, {"curve", Ease::Curve}});
    return k;
}

// Keys must rise strictly in time and stay within duration_ms. That limit is the value read_scene
// has already parsed, or the Scene default.
HandTrack read_hand(const json& v, const std::string& path, uint32_t duration_ms) {
    Fields f(v, path, {"side", "skin", "tremor_mm", "keys"});
    HandTrack h;
    if (auto* x = f.find("side"))
        h.side = read_choice<HandSide>(*x, f.child("side"), {{"right", HandSide::Right}, {"left", HandSide::Left}});
    if (auto* x = f.find("skin")) h.skin = read_color(*x, f.child("skin"), true);
    if (auto* x = f.find("tremor_mm")) h.tremor_mm = float(read_number(*x, f.child("tremor_mm"), 0, 20, " mm"));
    const json& keys = f.need("keys");
    std::string kpath = f.child("keys");
    if (!keys.is_array() || keys.empty()) fail(kpath, "expected a list of at least one key frame");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::string p = kpath + "[" + std::to_string(i) + "]";
        // The pointer to the previous key is only dereferenced inside read_key, before push_back
        // can reallocate the vector.
        h.keys.push_back(read_key(keys[i], p, i ? &h.keys.back() : nullptr));
        const HandKey& k = h.keys.back();
        // Equal times are rejected too: with keys at 0, 500 and 500, the error goes to
        // hands[0].keys[2].t_ms.
        if (i && k.t_ms <= h.keys[i - 1].t_ms)
            fail(p + ".t_ms", "expected a time after the previous key's " + std::to_string(h.keys[i - 1].t_ms) + " ms");
        // The first key need not be at 0 ms; only the upper limit is checked.
        if (k.t_ms > duration_ms)
            fail(p + ".t_ms", "expected a time within the scene's duration_ms (" + std::to_string(duration_ms) + ")");
    }
    return h;
}

// Unlike a hand's keys, an empty list is accepted here and gives no light keys. Time order follows
// the same rules as hand keys, and level lies in 0..4.
std::vector<LightKey> read_light(const json& v, const std::string& path, uint32_t duration_ms) {
    if (!v.is_array()) fail(path, "expected a list of {\"t_ms\": ..., \"level\": ...}");
    std::vector<LightKey> keys;
    for (std::size_t i = 0; i < v.size(); ++i) {
        std::string p = path + "[" + std::to_string(i) + "]";
        Fields f(v[i], p, {"t_ms", "level"});
        LightKey k;
        k.t_ms = read_ms(f.need("t_ms"), f.child("t_ms"));
        k.level = float(read_number(f.need("level"), f.child("level"), 0, 4));
        if (i && k.t_ms <= keys.back().t_ms)
            fail(p + ".t_ms", "expected a time after the previous key's " + std::to_string(keys.back().t_ms) + " ms");
        if (k.t_ms > duration_ms)
            fail(p + ".t_ms", "expected a time within the scene's duration_ms (" + std::to_string(duration_ms) + ")");
        keys.push_back(k);
    }
    return keys;
}

// Fields left out keep the values of a default Sensor.
Sensor read_sensor(const json& v, const std::string& path) {
    Fields f(v, path, {"noise", "depth_noise_mm", "holes", "vignette"});
    Sensor s;
    if (auto* x = f.find("noise")) s.noise = float(read_number(*x, f.child("noise"), 0, 64));
    if (auto* x = f.find("depth_noise_mm")) s.depth_noise_mm = float(read_number(*x, f.child("depth_noise_mm"), 0, 100, " mm"));
    if (auto* x = f.find("holes")) s.holes = float(read_number(*x, f.child("holes"), 0, 1));
    if (auto* x = f.find("vignette")) s.vignette = read_bool(*x, f.child("vignette"));
    return s;
}

// Order matters here. duration_ms is read before hands and light, which check key times against
// it. wall is read before person, whose distance check uses wall.distance_mm, or the default
// Wall's distance if wall is absent.
Scene read_scene(const json& root) {
    Fields f(root, "", {"name", "seed", "duration_ms", "loop", "wall", "person", "hands", "light", "sensor"});
    Scene s;
    if (auto* x = f.find("name")) {
        if (!x->is_string()) fail("name", "expected a string, not " + type_name(*x));
        s.name = x->get<std::string>();
    }
    if (auto* x = f.find("seed")) {
        // Accepts unsigned values and non-negative signed integers, so 7 passes while -1 and 7.0
        // fail.
        if (!x->is_number_unsigned() && !(x->is_number_integer() && x->get<int64_t>() >= 0))
            fail("seed", "expected a whole number 0 or more, not " + (x->is_number() ? x->dump() : type_name(*x)));
        s.seed = x->get<uint64_t>();
    }
    if (auto* x = f.find("duration_ms")) {
        s.duration_ms = read_ms(*x, "duration_ms");
        // read_ms allows 0, but a scene needs at least 1 ms.
        if (s.duration_ms == 0) fail("duration_ms", "expected at least 1 ms");
    }
    if (auto* x = f.find("loop")) s.loop = read_bool(*x, "loop");
    if (auto* x = f.find("wall")) s.wall = read_wall(*x, "wall");
    // A person given as null is treated like an absent one and leaves s.person unchanged.
    if (auto* x = f.find("person"); x && !x->is_null()) {
        s.person = read_person(*x, "person");
        // With wall.distance_mm 2000, a z of 1800 fails because 2050 > 2000, while a z of 1750
        // just passes.
        if (s.person->position.z + 250 > s.wall.distance_mm)
            fail("person.position[2]", "expected the person at least 250 mm in front of the wall (wall.distance_mm)");
    }
    if (auto* x = f.find("hands")) {
        if (!x->is_array()) fail("hands", "expected a list of hands, not " + type_name(*x));
        // An empty list is allowed. Each new hand is compared with every earlier one, so at most
        // one hand per side is accepted; two hands that both omit side clash on the default.
        for (std::size_t i = 0; i < x->size(); ++i) {
            std::string path = "hands[" + std::to_string(i) + "]";
            s.hands.push_back(read_hand((*x)[i], path, s.duration_ms));
            for (std::size_t j = 0; j < i; ++j)
                if (s.hands[j].side == s.hands[i].side)
                    fail(path + ".side", std::string("expected the other side: hands[") + std::to_string(j) + "] is already the " +
                                             (s.hands[i].side == HandSide::Right ? "right" : "left") + " hand");
        }
    }
    if (auto* x = f.find("light")) s.light = read_light(*x, "light", s.duration_ms);
    if (auto* x = f.find("sensor")) s.sensor = read_sensor(*x, "sensor");
    return s;
}

}  // namespace

// Values outside the four named poses fall back to "open".
const char* pose_name(Pose pose) {
    switch (pose) {
        case Pose::Open: return "open";
        case Pose::Closed: return "closed";
        case Pose::Side: return "side";
        case Pose::Point: return "point";
    }
    return "open";
}

// On success error is left untouched. On failure it gets "origin: path: message" and the result is
// nullopt. JSON syntax and scene fields are checked as separate steps.
std::optional<Scene> parse_scene(const std::string& text, const std::string& origin, std::string& error) {
    json root;
    try {
        // Comments are allowed: scene files are written by hand.
        root = json::parse(text, nullptr, true, true);
    } catch (const json::exception& e) {
        std::string what = e.what();
        // Library messages that begin "[json." lose the bracketed identifier up to "] ", leaving
        // the readable part.
        if (auto bracket = what.find("] "); what.rfind("[json.", 0) == 0 && bracket != std::string::npos)
            what = what.substr(bracket + 2);
        error = origin + ": not valid JSON: " + what;
        return std::nullopt;
    }
    try {
        return read_scene(root);
    } catch (const FieldError& e) {
        error = origin + ": " + e.path + ": " + e.message;
    } catch (const std::exception& e) {
        error = origin + ": " + e.what();
    }
    return std::nullopt;
}

// The path doubles as the origin at the start of every error message.
std::optional<Scene> load_scene_file(const std::string& path, std::string& error) {
    std::string reason;
    const auto text = platform::read_file_text(path, reason);
    if (!text) {
        error = path + ": cannot open the scene file (" + reason + ")";
        return std::nullopt;
    }
    return parse_scene(*text, path, error);
}

}  // namespace zyta::sim
