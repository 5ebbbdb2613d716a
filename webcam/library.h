// The library's state and the operations behind the exported functions: the hand detector,
// the frame buffers and maps fixed by the first frame, the settings. One instance per process.
//
// Threads: the host calls every operation; each detection pass runs on the engine's worker
// thread and reads the engine's own copy of the regions it searches, except for saved samples,
// which copy the view. `frame_mutex_` guards the frame buffers, maps and planes, so that such
// a copy never sees a frame half taken in.
#pragma once

#include "frame_intake.h"

#include <array>
#include <atomic>
#include <fendral/fendral.h>
#include <memory>
#include <mutex>
#include <string>
#include <zyta/engine/detection_engine.h>
#include <zyta/view/background.h>
#include <zyta/view/view_geometry.h>

namespace zyta::webcam {

inline constexpr std::size_t kHeaderBytes = sizeof(BITMAPINFOHEADER);
inline constexpr std::size_t kOutputBufferBytes = 921640; // header + 640 x 480 x 3
inline constexpr int kFrameCounterLast = 2000;            // then the counter restarts at 101
inline constexpr int kFrameCounterRestart = 101;

class WebcamDetectionHost;

class Library {
public:
    Library();
    ~Library();

    // Session
    int init(int two_hand);
    int exit();
    int detection_idle(const BITMAPINFOHEADER* frame);
    int buffer_size();

    // Hands and gestures
    int is_detected();
    int get_target(TargetRecord* record);
    void get_hand_objects(void* out);
    int side_in_state();
    void set_gesture_callback(HWND window, UINT message, int mask);
    void set_side_in_gesture_callback(HWND window, UINT message, int mask);
    int set_side_in_mode(unsigned on);
    void set_roi(const RECT* region);
    void set_hand_mode(int mode);
    int set_two_hand_mode(unsigned mode);
    // Sample saving (training material) runs in the detector; the data path is kept here from
    // before InitOpenCV until ExitOpenCV.
    void enable_save_positive(int on);
    void set_data_path(const wchar_t* path);

    // View and intake settings
    int set_zoom(int percent);
    void set_zoom_area(const RECT* area);
    void get_zoom_area(RECT* area);
    void convert_point(POINT* point);
    void convert_rect(RECT* rect);
    void enable_roi_filter(int mode) { roi_filter_mode_ = mode; }
    void set_upside_down(bool on);
    void enable_grayscale(bool on) { grayscale_ = on; }
    void set_color_mode(bool on) { color_mode_ = on; }
    void enable_check_blackout(bool on) { blackout_check_ = on; }

    // Images
    int get_image(BITMAPINFOHEADER* out, int kind, int* frame_counter, int* blackout);
    uint8_t* get_gray_image(uint8_t* out, const RECT* region, int static_limit);
    uint8_t* get_color_image(uint8_t* out, const RECT* region);
    // The whole view, unmasked (the frame of a saved sample); false without a frame.
    bool copy_view(uint8_t* gray);
    void set_debug_window(ZytaDebugWindow* window) { debug_window_.store(window); }
    ZytaDebugWindow* debug_window() const { return debug_window_.load(); }
    // The zoom the detection's window sizes see: twice the factor on 640-wide frames.
    float effective_zoom() const;

    // For tests and tools inside the process.
    engine::DetectionEngine* hand_detector() { return detector_.get(); }
    bool save_positive() const { return detector_ && detector_->save_samples(); }
    const std::string& data_path() const { return data_path_; }

private:
    bool sized() const { return size_.width != 0; }
    view::SlotGeometry slot_geometry() const;
    void forget_frames();                     // frame_mutex_ held: unsized again
    void allocate_for(const FrameSize& size); // frame_mutex_ held
    void apply_zoom_if_changed();             // frame_mutex_ held
    void take_in(const uint8_t* pixels);      // frame_mutex_ held
    uint8_t* gray_image_locked(uint8_t* out, const RECT* region, int static_limit);

    std::unique_ptr<WebcamDetectionHost> host_;
    std::unique_ptr<engine::DetectionEngine> detector_;
    std::atomic<ZytaDebugWindow*> debug_window_{nullptr};

    std::mutex frame_mutex_;
    FrameSize size_;                                   // 0 x 0 until the first frame
    std::array<std::unique_ptr<uint8_t[]>, 2> frames_; // filled alternately
    int ping_pong_ = 0;                                // the buffer the next frame fills
    int last_frame_ = 0;                               // the buffer filled last
    std::array<std::unique_ptr<uint8_t[]>, 2> output_; // header + pixels; 0: the view image
    std::unique_ptr<uint8_t[]> gray_;                  // luma of the grid
    view::BackgroundState background_;
    std::unique_ptr<view::ViewGeometry> geometry_;
    bool maps_built_ = false; // the zoom map and tables were built for this frame size
    int frame_counter_ = 0;
    int blackout_state_ = 0;
    uint32_t first_dark_ms_ = 0;

    std::atomic<float> zoom_factor_{1.0f};
    int roi_filter_mode_ = 0;
    bool upside_down_ = false;
    bool grayscale_ = false;
    bool color_mode_ = false;
    bool blackout_check_ = false;
    std::string data_path_; // UTF-8
};

Library& library();

} // namespace zyta::webcam
