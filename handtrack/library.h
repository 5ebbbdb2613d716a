// The library's state: two camera slots, the shared geometry and ZD table, and the tracking
// engines, with the operations behind the exported functions. One instance per process.
//
// Threads: the host calls every operation; each running slot has a frame thread; the plug
// watch has its own. The frame thread converts each frame under `data_mutex_`, which also
// guards the geometry, the ZD table, the maps and which frame buffer is the finished one, so a
// host never reads a half-rebuilt table or a half-converted frame. Flags that cross threads
// are atomics.
#pragma once

#include "depth_conversion.h"
#include "depth_tracker.h"
#include "frame_notice.h"
#include "grid.h"
#include "hand_detection.h"
#include "plug_watch.h"
#include "zd_table.h"

#include <array>
#include <atomic>
#include <kovadi/kovadi.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zyta/debug_window.h>
#include <zyta/engine/detection_engine.h>
#include <zyta/platform_types.h>

namespace zyta::handtrack {

constexpr int kFrameBufferBytes = 640 * 480 * 4; // one colour frame and its depth frame
constexpr int kOutputBufferBytes = 40 + 640 * 480 * 3;
constexpr int kGrayBufferBytes = 640 * 480;
constexpr int kHeaderBytes = 40;
constexpr int kInitialFarLimit = 3000; // mm; the tracker stays off at exactly this far limit

struct FrameThreadParams {
    HWND window = nullptr;
    UINT message = 0;
    int slot = 0;
    int period_ms = 33;
    void* host_buffers[3] = {};
};

struct CameraSlot {
    HWND window = nullptr;
    UINT message = 0;
    RECT view_area{0, 0, kGridWidth, kGridHeight}; // data_mutex_
    std::atomic<int> roi_filter_mode{0};
    int frame_rate = 0;
    std::atomic<bool> new_frame{false};
    std::atomic<bool> busy{false};
    int width = 0;
    int height = 0;
    std::atomic<bool> low_texture{false};
    std::atomic<bool> grayscale{false};
    std::atomic<int> near_limit{0};
    std::atomic<int> far_limit{0};
    int color_size = 0;
    int depth_size = 0;
    int frame_size = 0;
    std::atomic<int> blackout_state{0};
    std::atomic<bool> blackout_check{false};
    std::atomic<int> measured_fps{0};
    int frames_since_rate = 0;
    uint32_t rate_clock = 0;
    uint32_t first_dark_time = 0;
    int image_size[2] = {};
    void* device = nullptr; // kovadi session
    DEVSEL devsel{0};
    int device_attached = 0;
    int chosen_device = -1;
    std::atomic<int> saving_mode{0};
    std::atomic<bool> auto_adjust{false};
    int product_id = 0;
    std::atomic<bool> near_object{false};
    bool upside_down = false; // data_mutex_
    std::atomic<unsigned> frame_counter{0};
    int last_frame_buffer = 0; // data_mutex_; the buffer hosts read (published)
    // The frame buffer the frame thread fills next: always the other one, so that a read from
    // the camera never writes the frame a host may be copying. Frame thread only.
    int ping_pong = 1;
    bool stereo = false;
    int requested_width = 0;
    int requested_height = 0;
    std::unique_ptr<uint8_t[]> frame_buffers[2];
    char firmware_version[256] = {};
    char serial_number[64] = {};
    BITMAPINFOHEADER header{};
    uint8_t* output[3] = {}; // host buffers or owned_output
    // Pixel bytes output buffer 1 holds behind its header: in stereo mode the frame thread copies
    // each colour frame there, so a mode with larger frames must be refused.
    std::size_t image_capacity = 0;
    std::unique_ptr<uint8_t[]> owned_output[3];
    std::unique_ptr<uint8_t[]> gray; // luma map
    BackgroundState background;
    DepthLog depth_log;
    std::atomic<bool> depth_log_enabled{false};
    std::atomic<bool> depth_log_reset{false};
    std::atomic<bool> running{false};
    FrameNotice notice;
    std::atomic<bool> notices{false}; // the camera library sends the slot frame notices
    FrameThreadParams params;
    std::thread thread;
    bool ready = false; // a successful init: buffers and mode are in place

    SlotGeometry geometry() const { return {width, height, view_area, upside_down}; }
    uint8_t* finished_frame() { return frame_buffers[last_frame_buffer].get(); }
};

class Library {
public:
    Library();
    ~Library();

    // Session
    int init(HWND window, UINT message, int selector, int frame_rate, void* buffer1, void* buffer2,
             void* buffer3);
    int init_stereo(HWND window, UINT message, int selector, int frame_rate, void* buffer1,
                    int eye_width, int height, int format);
    void exit();
    int start(int slot);
    void pause(int slot, bool pause);
    void stop(int slot);
    void set_resolution(int slot, int width, int height);
    int switch_device(int slot);
    void copy_firmware_version(char* out);
    void copy_serial_number(char* out);
    void copy_product_id(char* out);

    // Frames
    int is_new_frame(int slot);
    int fps() { return current().measured_fps.load(); }
    void set_saving_mode(int mode) { current().saving_mode.store(mode); }
    void set_auto_adjust(bool on) { current().auto_adjust.store(on); }

    // Depth
    int load_zd_table(int* out, int index);
    void set_depth_range(int near_mm, int far_mm);
    void enable_depth_log(bool on);
    void set_low_texture(bool on) { current().low_texture.store(on); }
    void enable_roi_filter(int mode) { current().roi_filter_mode.store(mode); }
    void enable_check_blackout(bool on) { current().blackout_check.store(on); }
    void enable_grayscale(bool on) { current().grayscale.store(on); }

    // View
    void set_view_area(const RECT* area);
    int set_zoom(int percent);
    void set_zoom_area(const RECT& area);
    RECT zoom_area();
    bool convert_point(POINT* p);
    bool convert_rect(RECT* r);
    void set_upside_down(bool on);
    void set_roi(const RECT* region);
    float effective_zoom() const { return effective_zoom_.load(); }

    // Images
    int get_image(BITMAPINFOHEADER* out, int kind, int* frame_counter, int* blackout);
    uint8_t* get_gray_image(uint8_t* out, bool unmasked, const RECT* region, uint8_t* depth_out,
                            int static_limit);
    uint8_t* get_color_image(uint8_t* out, bool mask, const RECT* region);
    uint8_t* get_color_depth_image(uint8_t* color_out, uint8_t* depth_out, bool mask,
                                   const RECT* region);
    void get_masked_image(uint8_t* out, int mode, const RECT* region);
    void set_debug_window(ZytaDebugWindow* window) { debug_window_.store(window); }
    ZytaDebugWindow* debug_window() const { return debug_window_.load(); }

    // Depth tracker and gestures (tracker_access.cpp): every call takes the data lock, so a
    // host never reads a record the frame thread is halfway through.
    void* tracker_handle() { return tracker_.get(); }
    int get_peak_pos(float* out);
    void set_tracker_scale();
    void set_enable_near(bool on);
    void set_near_range(int mm);
    int is_near_object() { return current().near_object.load() ? 1 : 0; }
    uint8_t* get_small_image(int* width, int* height);
    void set_gesture_callback(HWND window, UINT message, int mask);
    void set_side_in_gesture_callback(HWND window, UINT message, int mask);
    void set_side_in_mode(bool on);
    void set_enable_gesture(int enable);
    int get_gesture();
    int get_object(RECT* out, int max_count);
    void get_object_roi(RECT* out);
    // Copies the trace (newest first) into `out` (room for 32 points); returns the count.
    int copy_object_trace(TracePoint* out);

    // Hand detection (hand_detection.cpp)
    void do_hand_detect();
    void get_hand_objects(void* out);
    int is_hand_detected();
    int side_in_state();
    void set_hand_mode(int mode);
    void set_two_hand_mode(int mode);
    void set_sensitivity(int value);
    void enable_save_positive(int value);
    void set_data_path(const wchar_t* path);
    void do_face_detect();
    void get_face_objects(void* out);
    int is_face_detected();
    int power_mode() const { return power_mode_; }
    // The disparity map of slot 0 (faces are measured on it); false when there is none.
    bool copy_disparity_map(uint8_t* out, std::size_t capacity, int& width, int& height);
    // What the detection engine reads: the tracker's peaks (a finished push stays for the
    // host) and a copy of the ZD table.
    engine::PeakQuery detection_peaks();
    engine::DepthTable zd_table_copy();

    // Plug detection
    int is_camera_connected() { return camera_present() ? 1 : 0; }
    void set_camera_detection_callback(HWND window, UINT message);

    // For tests and tools inside the process.
    CameraSlot& slot(int index) { return *slots_[index]; }
    DepthTracker* tracker() { return tracker_.get(); }
    engine::DetectionEngine* hand_detector() { return hand_detector_.get(); }
    int current_slot() const { return current_slot_; }

private:
    CameraSlot& current() { return *slots_[current_slot_]; }
    static bool valid_slot(int slot) { return slot == 0 || slot == 1; }

    void first_init();
    // The detection engines, created (with their cascades) at the first init of slot 0 and
    // released at exit; releasing waits for a running pass.
    void create_detectors();
    void release_detectors();
    void copy_slot_text(char* out, const char* text);
    void stop_thread(CameraSlot& s, int poll_ms);
    void start_thread(int slot);
    void get2image_thread(int slot);
    void getimage_thread(int slot);
    int choose_device(CameraSlot& s, int selector);
    void read_resolution_lists(CameraSlot& s);
    void reread_zd_table(int index);
    void fill_header(CameraSlot& s);
    void set_frame_sizes(CameraSlot& s, bool stereo);
    void update_output_headers(CameraSlot& s);
    void apply_zoom_if_changed(CameraSlot& s); // data_mutex_ held
    void release_slot_buffers(CameraSlot& s);
    int convert_frame(int slot, uint8_t* frame); // data_mutex_ held
    // Opens the slot's streams at its size, frame notices registered first.
    int open_streams(CameraSlot& s);
    // A frame thread's start: the buffer to fill, rate measurement and flags reset, busy raised.
    void begin_frame_thread(CameraSlot& s);
    // The tracker's 80 x 60 small image, or a blank one without a tracker.
    const std::array<uint8_t, kSmallWidth * kSmallHeight>& small_image() const;

    std::array<std::unique_ptr<CameraSlot>, 2> slots_;
    std::atomic<int> current_slot_{0}; // set by the host's calls, read by the passes too
    bool first_init_done_ = false;
    std::vector<CAMINFO> device_list_;
    std::array<ResolutionEntry, 64> color_modes_{};
    std::array<ResolutionEntry, 16> depth_modes_{};
    int color_mode_count_ = 0;
    int chosen_color_mode_ = -1;

    std::mutex data_mutex_;
    ZdTable zd_{};
    ViewGeometry geometry_;
    std::atomic<float> zoom_factor_{1.0f};
    std::atomic<float> effective_zoom_{1.0f};

    std::unique_ptr<DepthTracker> tracker_;
    std::array<uint8_t, kSmallWidth * kSmallHeight> host_small_image_{}; // host thread only
    std::unique_ptr<HandDetectionHost> hand_host_;
    std::unique_ptr<HandDetectionHost> face_host_;
    std::unique_ptr<engine::DetectionEngine> hand_detector_;
    std::unique_ptr<engine::DetectionEngine> face_detector_;
    int power_mode_ = 1; // "PowerMode": kept; nothing depends on it
    std::atomic<ZytaDebugWindow*> debug_window_{nullptr};
    PlugWatch plug_watch_;
};

Library& library();

} // namespace zyta::handtrack
