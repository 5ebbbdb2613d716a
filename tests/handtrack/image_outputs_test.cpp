// The image getters' content, end to end, on an emulated camera showing a scene whose colours
// and depths are known: four background colours with nothing in range, and one box in range
// (the object), so that every getter's byte order, row order, masking, margin columns and
// region packing can be checked pixel by pixel, in both camera widths.
#include "emulated_camera.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <zyta/message_queue.h>
#include <zyta/sim/scene_source.h>
#include <zyta/yuy2.h>
#include <zytacam/zytacam.h>

namespace {
using namespace std::chrono_literals;

constexpr UINT kNewFrame = 1026;
using Bgr = std::array<uint8_t, 3>;

// The scene on the 320 x 240 grid; a frame pixel (x, y) of a W x H mode shows grid pixel
// (x * 320 / W, y * 240 / H). Nothing in it is symmetric about the middle row or column, so a
// mirrored row or column shows. Box edges lie on multiples of 4 grid pixels.
constexpr Bgr kTopLeft{200, 40, 10}; // blue, green, red: all three differ
constexpr Bgr kTopRight{30, 170, 90};
constexpr Bgr kBottomLeft{90, 120, 160};
constexpr Bgr kBottomRight{160, 60, 120};
constexpr Bgr kObject{20, 90, 220};
constexpr RECT kObjectBox{120, 56, 200, 136};
std::atomic<int> object_mm{0}; // set by the test from the camera's ZD table

bool in_object(int gx, int gy) {
    return gx >= kObjectBox.left && gx < kObjectBox.right && gy >= kObjectBox.top &&
           gy < kObjectBox.bottom;
}

Bgr scene_colour(int gx, int gy) {
    if (in_object(gx, gy)) return kObject;
    if (gy < 100) return gx < 160 ? kTopLeft : kTopRight;
    return gx < 160 ? kBottomLeft : kBottomRight;
}

class KnownScene final : public zyta::sim::SceneSource {
public:
    bool frame_at(uint32_t, const zyta::sim::StreamMode& mode,
                  zyta::sim::SceneFrame& frame) override {
        frame.kind = zyta::sim::SceneFrame::Kind::Rendered;
        frame.width = mode.width;
        frame.height = mode.height;
        const std::size_t pixels = std::size_t(mode.width) * std::size_t(mode.height);
        frame.bgr.resize(pixels * 3);
        frame.depth_mm.resize(pixels);
        for (int y = 0; y < mode.height; ++y) {
            for (int x = 0; x < mode.width; ++x) {
                const int gx = x * 320 / mode.width, gy = y * 240 / mode.height;
                const std::size_t i = std::size_t(y) * std::size_t(mode.width) + std::size_t(x);
                const Bgr c = scene_colour(gx, gy);
                std::copy(c.begin(), c.end(), frame.bgr.begin() + std::ptrdiff_t(i * 3));
                frame.depth_mm[i] = in_object(gx, gy) ? uint16_t(object_mm.load()) : 0;
            }
        }
        frame.truth.hands.clear();
        return true;
    }
    uint32_t loop_ms() const override { return 1000; } // a still scene: render it once
};

const bool registered = [] {
    zyta::sim::register_scene_scheme(
        "known", [](const std::string&, std::string&) { return std::make_unique<KnownScene>(); });
    return true;
}();

// What a colour becomes on its way through the camera (YUY2) and back.
Bgr through_camera(const Bgr& c) {
    const uint8_t pair[6] = {c[0], c[1], c[2], c[0], c[1], c[2]};
    uint8_t yuy2[4], back[6];
    zyta::platform::bgr24_to_yuy2(pair, 2, 1, 6, false, yuy2);
    zyta::platform::yuy2_to_bgr24(yuy2, 2, 1, back, 6, false);
    return {back[0], back[1], back[2]};
}

constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kLightGray{220, 220, 220};

// The camera stamps each frame's serial into the lowest bits of its first bytes: the first
// pixels of the top row are not exactly the scene's.
bool stamped(int gx, int gy) {
    return gy == 0 && gx < 8;
}

// Compares an image with what `expected` says for each of its pixels (`pixel` bytes each, at
// `offset(column, row)` pixels into it), reporting how many differ and the first one.
void expect_image(const char* what, const unsigned char* image, const RECT& area, int pixel,
                  const std::function<std::size_t(int, int)>& offset,
                  const std::function<Bgr(int, int)>& expected) {
    int wrong = 0;
    std::string first;
    for (int gy = area.top; gy < area.bottom; ++gy) {
        for (int gx = area.left; gx < area.right; ++gx) {
            if (stamped(gx, gy)) continue;
            const unsigned char* p = image + offset(gx, gy) * std::size_t(pixel);
            const Bgr e = expected(gx, gy);
            const bool same = pixel == 1 ? p[0] == e[0] : std::equal(e.begin(), e.end(), p);
            if (same) continue;
            if (wrong++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text, "(%d, %d): %d %d %d, expected %d %d %d", gx, gy,
                              p[0], pixel == 1 ? 0 : p[1], pixel == 1 ? 0 : p[2], e[0],
                              pixel == 1 ? 0 : e[1], pixel == 1 ? 0 : e[2]);
                first = text;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": first at " << first;
}

class ImageOutputs : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        devices_.emplace("images-" + std::to_string(GetParam()));
        ASSERT_EQ(devices_->use(R"([{"kind": "depth-camera", "fps": 240, "scene": "known:"}])"),
                  "");
        ASSERT_EQ(InitZytaCam(host_.hwnd(), kNewFrame, -1, 240, nullptr, nullptr, nullptr), 1);
        const bool wide = GetParam() == 640;
        if (wide) {
            ZYTA_SetResolution(0, 640, 480);
            ZYTA_SetZoom(50); // the whole frame in the view, at half size
        }
        ZYTA_LoadZDTable(zd_, wide ? 0 : 1);
        // The disparity whose distance is nearest 700 mm: the object is in range, and too far
        // for near mode.
        for (int d = 2; d < 250; ++d)
            if (std::abs(zd_[d] - 700) < std::abs(zd_[disparity_] - 700)) disparity_ = d;
        object_mm = zd_[disparity_];
        ZYTA_SetDepthRange(200, 2000); // the tracker runs and fills the small image
        ASSERT_EQ(ZYTA_StartCam(0), 1);
        int counter = 0;
        for (int i = 0; i < 1000 && counter < 15; ++i) {
            std::this_thread::sleep_for(10ms);
            ZYTA_GetImage(nullptr, 0, nullptr, nullptr, nullptr, &counter, nullptr, nullptr);
        }
        ASSERT_GE(counter, 15); // the frames keep coming, all alike
    }
    void TearDown() override {
        ZYTA_StopCam(0);
        ExitZytaCam();
        devices_.reset();
    }

    void colour_image();
    void gray_image();
    void masked_image();
    void colour_depth_image();

    Bgr colour(int gx, int gy) const { return through_camera(scene_colour(gx, gy)); }
    int disparity(int gx, int gy) const { return in_object(gx, gy) ? disparity_ : 0; }

    std::optional<zyta::handtrack::testing::EmulatedDevices> devices_;
    zyta::platform::MessageQueue host_;
    int zd_[256] = {};
    int disparity_ = 2;
};

constexpr RECT kView{0, 0, 320, 240};
// Across the object, three background colours and the margin columns; off-centre vertically.
constexpr RECT kRegion{100, 60, 300, 130};
constexpr int kRegionWidth = kRegion.right - kRegion.left;

std::size_t bottom_up(int gx, int gy) {
    return std::size_t(239 - gy) * 320 + std::size_t(gx);
}
std::size_t top_down(int gx, int gy) {
    return std::size_t(gy) * 320 + std::size_t(gx);
}
std::size_t packed(int gx, int gy) {
    return std::size_t(gy - kRegion.top) * kRegionWidth + std::size_t(gx - kRegion.left);
}
std::size_t packed_bottom_up(int gx, int gy) {
    return std::size_t(kRegion.bottom - 1 - gy) * kRegionWidth + std::size_t(gx - kRegion.left);
}

TEST_P(ImageOutputs, EveryGetterShowsTheKnownScene) {
    {
        SCOPED_TRACE("ZYTA_GetColorImage: bottom-up BGR, masked to the object");
        colour_image();
    }
    {
        SCOPED_TRACE("ZYTA_GetGrayImage: all but the object and the margin columns masked");
        gray_image();
    }
    {
        SCOPED_TRACE("ZYTA_GetMaskedImage: light gray away from the object");
        masked_image();
    }
    {
        SCOPED_TRACE("ZYTA_GetColorDepthImage and the disparity map");
        colour_depth_image();
    }
}

void ImageOutputs::colour_image() {
    RECT region = kRegion; // the getters take non-const rectangles
    std::vector<unsigned char> image(320 * 240 * 3);
    ASSERT_EQ(ZYTA_GetColorImage(image.data(), false, nullptr), image.data());
    expect_image("unmasked", image.data(), kView, 3, bottom_up,
                 [&](int x, int y) { return colour(x, y); });
    ZYTA_GetColorImage(image.data(), true, nullptr);
    expect_image("masked", image.data(), kView, 3, bottom_up,
                 [&](int x, int y) { return in_object(x, y) ? colour(x, y) : kWhite; });

    // A region: its own pixels, packed row by row from its top row.
    std::fill(image.begin(), image.end(), 0);
    ZYTA_GetColorImage(image.data(), true, &region);
    expect_image("region", image.data(), kRegion, 3, packed,
                 [&](int x, int y) { return in_object(x, y) ? colour(x, y) : kWhite; });
    EXPECT_EQ(image[std::size_t(kRegionWidth) * (kRegion.bottom - kRegion.top) * 3], 0)
        << "nothing written past the region";
}

void ImageOutputs::gray_image() {
    RECT view = kView; // the getters take non-const rectangles
    std::vector<unsigned char> gray(320 * 240), depth(320 * 240);
    // The whole view as a region: the per-pixel path, as the hand detection takes it.
    ASSERT_EQ(ZYTA_GetGrayImage(gray.data(), false, &view, depth.data(), 0), gray.data());
    expect_image("masked", gray.data(), kView, 1, top_down, [&](int x, int y) -> Bgr {
        const bool shown = in_object(x, y) || x >= 320 - 40;
        return {shown ? colour(x, y)[0] : uint8_t(255)}; // the blue byte
    });
    expect_image("depth", depth.data(), kView, 1, top_down,
                 [&](int x, int y) -> Bgr { return {uint8_t(disparity(x, y))}; });
    ZYTA_GetGrayImage(gray.data(), true, &view, nullptr, 0);
    expect_image("unmasked", gray.data(), kView, 1, top_down,
                 [&](int x, int y) -> Bgr { return {colour(x, y)[0]}; });
    if (GetParam() != 320) return;
    // Unzoomed, without a region: the luma map as it is, and the camera's depth bytes.
    ZYTA_GetGrayImage(gray.data(), false, nullptr, depth.data(), 0);
    expect_image("luma", gray.data(), kView, 1, top_down, [&](int x, int y) -> Bgr {
        const Bgr c = colour(x, y);
        return {uint8_t((601 * c[1] + 306 * c[2] + 117 * c[0]) >> 10)};
    });
    expect_image("camera depth", depth.data(), kView, 1, top_down,
                 [&](int x, int y) -> Bgr { return {uint8_t(disparity(x, y))}; });
}

void ImageOutputs::masked_image() {
    RECT region = kRegion; // the getters take non-const rectangles
    std::vector<unsigned char> image(320 * 240 * 3);
    ZYTA_GetMaskedImage(image.data(), 0, nullptr);
    expect_image("mode 0", image.data(), kView, 3, bottom_up,
                 [&](int x, int y) { return in_object(x, y) ? colour(x, y) : kLightGray; });

    // Mode 1: the object's distance as a gray level, (ZD(d) - 255) * 255 / 245, low byte.
    const auto level = uint8_t(((zd_[disparity_] - 255) * 255 / 245) & 0xFF);
    ZYTA_GetMaskedImage(image.data(), 1, &region);
    expect_image("mode 1, region", image.data(), kRegion, 3, packed_bottom_up, [&](int x, int y) {
        return in_object(x, y) ? Bgr{level, level, level} : kLightGray;
    });
}

void ImageOutputs::colour_depth_image() {
    std::vector<unsigned char> colour_image(320 * 240 * 3), depth(320 * 240);
    ASSERT_EQ(ZYTA_GetColorDepthImage(colour_image.data(), depth.data(), true, nullptr),
              colour_image.data());
    expect_image("colour", colour_image.data(), kView, 3, bottom_up,
                 [&](int x, int y) { return colour(x, y); });
    expect_image("disparity", depth.data(), kView, 1, top_down,
                 [&](int x, int y) -> Bgr { return {uint8_t(disparity(x, y))}; });

    std::vector<unsigned char> block(921640);
    ASSERT_EQ(ZYTA_GetImage(reinterpret_cast<BITMAPINFOHEADER*>(block.data()), 6, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr),
              1);
    expect_image("disparity map", block.data() + 40, kView, 1, top_down,
                 [&](int x, int y) -> Bgr { return {uint8_t(disparity(x, y))}; });
}

INSTANTIATE_TEST_SUITE_P(Widths, ImageOutputs, ::testing::Values(320, 640),
                         [](const auto& info) { return "width" + std::to_string(info.param); });

} // namespace
