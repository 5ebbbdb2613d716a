// CPallioDlg, the main dialog of Quiltra. It binds the hand libraries, decides once at start-up
// between depth-camera mode (the depth library and its camera) and webcam mode (a webcam the
// user picks, captured here and fed to the webcam library), shows the camera picture, and between
// Start and Stop moves the system pointer after the player's hand (control_loop.h).
//
// Everything here runs on the dialog's thread. The libraries and the capture thread reach it
// only through its host window, whose posted messages arrive as queued events.
#pragma once

#include "artwork.h"
#include "camera_ds.h"
#include "cursor_device.h"
#include "cursor_trace.h"
#include "cursor_view.h"
#include "feedback_wnd.h"
#include "game_host.h"
#include "global.h"
#include "host_window.h"
#include "library_binding.h"
#include "loading_dlg.h"
#include "video_io.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <zytacam/zytacam.h>

namespace quiltra {

// What the dialog works with that is not its own: the program folder (libraries, sample
// pictures, the game), the pointer, the video devices, the game's processes and windows, and the
// modal dialogs. The program passes the real
// ones; tests pass fakes.
struct ControllerEnvironment {
    std::filesystem::path program_dir;
    // Libraries missing from the program folder are looked for where the system loader looks.
    bool system_library_search = true;
    CursorDevice* cursor = nullptr;
    VideoIo* video = nullptr;
    GameHost* games = nullptr;
    // Shows a message with an OK button and waits for it.
    std::function<void(const QString&)> message_box;
    // Runs the camera selection on the names; the chosen index, or nothing when cancelled.
    std::function<std::optional<int>(const QStringList&)> choose_camera;
    // The primary display's size; empty: ask the display.
    QSize screen_size;
    // How long the depth camera may send nothing before the player is told it stopped (ms).
    int camera_silence_ms = 5000;
    // The loading splash's picture (the program's own unless a test gives another).
    std::optional<QImage> splash_picture;
};

class CPallioDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { None, DepthCamera, Webcam };

    CPallioDlg(ControllerEnvironment environment, const CGlobal& settings,
               QWidget* parent = nullptr);
    ~CPallioDlg() override;

    // The dialog's initialisation: binds the libraries, chooses the mode, sets up the camera and
    // the controls. Runs before the dialog is shown; may show the splash, the camera selection
    // and message boxes.
    void initialize();

    // Start/Stop: hand control on or off. Start also hands the chosen picture to the game,
    // starts it and watches it: when its windows are gone, control stops and the program ends.
    void start_stop();
    // Ends the dialog: stops the camera, releases the libraries and the capture.
    void done(int result) override;

    // ---- State, for the program's tests
    Mode mode() const { return mode_; }
    bool controlling() const { return controlling_ != 0; }
    bool watching_game() const { return watch_timer_.isActive(); }
    bool closing() const { return close_timer_.isActive(); }
    bool camera_failed() const { return camera_failed_; }
    bool depth_map() const { return depth_map_ != 0; }
    int range_value() const { return range_value_; }
    int webcam_count() const { return webcam_count_; }
    int camera_index() const { return camera_index_; }
    const QStringList& image_names() const { return image_names_; }
    uint32_t hand_seen_time() const { return hand_seen_; }
    const RECT& hand_rect() const { return hand_rect_; }
    const std::array<int, 3>& hand_position() const { return hand_position_; }
    const RECT& feedback_rect() const { return feedback_rect_; }
    const RECT& screen_area() const { return screen_area_; }
    QSize screen_size() const { return {screen_width_, screen_height_}; }
    const QImage& preview() const { return preview_; }
    CFeedBackWnd* feedback_window() const { return feedback_.get(); }
    CcursorView* cursor_view() const { return cursor_view_.get(); }
    const LibraryBindings& bindings() const { return bindings_; }
    HWND host_window() { return host_.hwnd(); }
    bool has_guide_overlay() const { return guide_overlay_.bytes != nullptr; }

    // The frame handlers, as the queued messages run them.
    void on_depth_frame();
    void on_webcam_frame(const uint8_t* picture);

protected:
    void customEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Initialisation steps.
    void read_screen_size();
    bool allocate_images();
    void set_up_depth_camera();
    void choose_webcam();
    void set_up_webcam_library();
    void load_guide_overlay();
    void set_up_controls_and_depth_library();
    void build_image_names();
    void fill_image_choice();
    void say_when_the_cursor_cannot_move();
    void lay_out();

    // Per frame.
    void keep_windows_on_top();
    void draw_preview(const BITMAPINFOHEADER& header, const uint8_t* pixels, bool turned);
    void draw_feedback_picture(uint8_t* target_block, bool turned, bool linear);
    void report_hand(const RECT& rect, int x, int y, int depth);
    void show_hand(POINT cursor, POINT* moved_to);
    void dodge_feedback_window(POINT cursor);
    bool images_ready() const;

    // Controls.
    void on_range_slider_drawn();
    void on_zoom_slider_drawn();
    void show_preview_of_selection();
    void show_preview(const QString& name);

    // Start/Stop parts.
    void stop_control();
    bool launch_game();
    void take_down_cursor_view();

    // The game watch, run after every timer of the dialog.
    void on_close_timer();
    void after_timer(QTimer& timer);
    int64_t now() const;

    // The depth camera stopped sending pictures (stalled, unplugged): the player is told once.
    void on_camera_watch();
    void report_camera_failure();

    void shutdown();
    void message_box(const QString& text);

    ControllerEnvironment env_;
    const CGlobal& settings_;
    CursorDevice& cursor_;
    LibraryBindings bindings_;
    QueuedHostWindow host_;
    CursorTrace trace_;
    Mode mode_ = Mode::None;
    bool initialized_ = false;
    bool shut_down_ = false;

    // ---- The dialog's members
    RECT hand_active_area_;
    int webcam_count_ = 0;
    int camera_index_ = 0;
    std::array<std::unique_ptr<uint8_t[]>, 3> output_images_;
    // Working images: depth view, spare, colour, depth input.
    std::array<std::unique_ptr<uint8_t[]>, 4> working_images_;
    int range_value_ = 1500;
    QImage cursor_image_;
    Dib guide_overlay_;
    RECT view_rect_{0, 0, 320, 240};
    int controlling_ = 0;
    int depth_map_ = 0;
    RECT preview_rect_;
    RECT hand_rect_{};
    RECT feedback_rect_{};
    int screen_width_ = 0;
    int screen_height_ = 0;
    uint32_t hand_seen_ = 0;
    uint32_t hand_tick_ = 0; // the library's tick of the last reported hand (for the trace)
    std::array<int, 3> hand_position_{};
    CaptureParams capture_params_;
    std::unique_ptr<CcursorView> cursor_view_;
    std::unique_ptr<CFeedBackWnd> feedback_;
    std::unique_ptr<LoadingDlg> loading_;
    QStringList image_names_;

    // ---- Program-wide state
    RECT screen_area_{};
    std::array<int32_t, 256> zd_table_{};
    int frame_in_progress_ = 0;
    CaptureState capture_;
    std::thread capture_thread_;
    QImage preview_;
    bool has_preview_ = false; // nothing is drawn there before the first picture
    QImage preview_picture_;   // the sample picture's preview, drawn into control 1016

    // ---- Controls, named by their ids
    QPushButton start_;       // 1
    QPushButton exit_;        // 2
    QSlider range_slider_;    // 1001
    QCheckBox depth_map_box_; // 1002
    QLabel status_;           // 1003
    QLabel hand_text_;        // 1006
    QSlider zoom_slider_;     // 1009
    QLabel range_label_;
    QLabel zoom_label_;
    QLabel range_value_text_; // 1013
    QLabel zoom_value_text_;  // 1014
    QComboBox image_choice_;  // 1015
    QLabel image_label_;
    QLabel image_preview_; // 1016
    QTimer preview_timer_; // timer 5
    QTimer watch_timer_;   // timer 2: looks for the game while control is on
    QTimer close_timer_;   // timer 1: ends the program once the game is gone
    QTimer camera_watch_; // looks for the depth camera's silence (not one of the game-watch timers)
    QElapsedTimer since_depth_frame_;
    bool camera_failed_ = false;

    // ---- The game watch
    QElapsedTimer process_clock_;
    int64_t last_watch_ = 0; // process clock (ms) of the last search; 0 before the first Start
    std::vector<int64_t> started_games_; // the games this program started, by process id
};

} // namespace quiltra
