// Initialising, starting, stopping and releasing camera slots.
#include "library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <zyta/clock.h>
#include <zyta/diagnostics.h>

namespace zyta::handtrack {

using platform::process_time;
using platform::sleep_ms;
using platform::tick_count;
namespace {

// The size init asks the camera for: init takes only a colour mode of exactly this width and
// height whose depth table entry has format 0, and set_resolution compares new sizes against the
// requested ones.
constexpr int kRequestedWidth = 320;
constexpr int kRequestedHeight = 240;
constexpr int kFwRegister = 0xF0;
constexpr int kFwRegisterFlags = 0x11; // 8-bit address, 8-bit value

bool known_product(uint16_t product_id) {
    return product_id == 0x0568 || product_id == 0x0064 || product_id == 0x0065;
}

// Bytes of a 24-bit frame whose rows are padded up to a multiple of 4 bytes: 320 x 240 gives (960
// + 3) / 4 * 4 = 960 per row, 230400 in all, while a width of 2 (6 bytes) gives 8 bytes per row.
int color_size_of(int width, int height) {
    return ((width * 3 + 3) / 4) * 4 * height;
}

std::unique_ptr<uint8_t[]> zeroed(std::size_t bytes) {
    // make_unique of an array value-initialises, so every buffer starts all zero.
    return std::make_unique<uint8_t[]>(bytes); // value-initialised: zero
}

// Whether the frames of a colour mode fit the buffers the slot got at init: the frame buffers
// (a colour frame and its depth frame), or in stereo mode output buffer 1, which the frame
// thread fills with the colour frame itself. The conversion knows 320- and 640-wide frames.
bool fits_buffers(const CameraSlot& s, int width, int height) {
    // Example: 320 x 240 outside stereo needs 230400 colour bytes plus 76800 depth bytes, 307200
    // in all, within one frame buffer; in stereo the colour size alone is compared with the
    // capacity init recorded.
    if (width > 640 || height > 480) return false;
    const auto colour = std::size_t(color_size_of(width, height));
    if (s.stereo) return colour <= s.image_capacity;
    return colour + std::size_t(width) * std::size_t(height) <= std::size_t(kFrameBufferBytes);
}

} // namespace

// A function-local static: built on the first call and destroyed at program exit, which runs the
// destructor below.
Library& library() {
    static Library instance;
    return instance;
}

Library::Library() {
    // Each slot lives on the heap, so references such as current() and *slots_[i] stay valid for
    // the Library's life.
    for (auto& s : slots_) s = std::make_unique<CameraSlot>();
}

// Order matters: the plug watcher and every frame thread stop before any device is closed or
// released, so no thread reads a device that is going away.
Library::~Library() {
    plug_watch_.stop();
    for (auto& s : slots_) stop_thread(*s, 1);
    for (auto& s : slots_) {
        if (s->device_attached > 0) TavikDI_CloseDevice(s->device, &s->devsel);
        if (s->device != nullptr) TavikDI_Release(&s->device);
    }
}

void Library::first_init() {
    // Only the first init of the Library resets the plug watcher; later inits skip it.
    if (first_init_done_) return;
    first_init_done_ = true;
    plug_watch_.reset();
}

// Clears running so the frame thread's loop can end, then polls busy every poll_ms until the
// thread lowers it, and joins; it waits as long as busy stays raised.
void Library::stop_thread(CameraSlot& s, int poll_ms) {
    s.running.store(false);
    while (s.busy.load()) sleep_ms(uint32_t(poll_ms));
    if (s.thread.joinable()) s.thread.join();
}

void Library::start_thread(int slot) {
    CameraSlot& s = *slots_[slot];
    // Assigning to a std::thread that is still joinable calls std::terminate, so a finished thread
    // is joined first.
    if (s.thread.joinable()) s.thread.join(); // a thread that ended by itself
    s.params.slot = slot;
    s.running.store(true);
    // Busy is raised here, not only by the thread, so that a stop right after a start
    // still waits for the thread.
    s.busy.store(true);
    // Stereo slots run getimage_thread, all others get2image_thread.
    if (s.stereo)
        s.thread = std::thread([this, slot] { getimage_thread(slot); });
    else
        s.thread = std::thread([this, slot] { get2image_thread(slot); });
}

// Returns the first listed device with a known product id whose index equals the selector's last
// digit, or the first known one for -1; e.g. selector 12 takes device 2. Returns -1 when no device
// is listed or none matches. device_list_ is one list for all slots.
int Library::choose_device(CameraSlot& s, int selector) {
    const int count = TavikDI_GetDeviceNumber(s.device);
    if (count <= 0) return -1;
    device_list_.assign(std::size_t(count), CAMINFO{});
    for (int i = 0; i < count; ++i) {
        DEVSEL sel{i};
        TavikDI_GetDeviceInfo(s.device, &sel, &device_list_[std::size_t(i)]);
        if (known_product(device_list_[std::size_t(i)].product_id) &&
            (selector == -1 || selector % 10 == i)) {
            s.product_id = device_list_[std::size_t(i)].product_id;
            s.chosen_device = i;
            return i;
        }
    }
    return -1;
}

void Library::read_resolution_lists(CameraSlot& s) {
    // Cleared first, so entries the camera does not fill read as zero.
    color_modes_.fill({});
    depth_modes_.fill({});
    const int r = TavikDI_GetDeviceResolutionList(s.device, &s.devsel, 64, color_modes_.data(), 16,
                                                  depth_modes_.data());
    // The colour mode count is the result shifted right by 8, capped at the 64 entries asked for;
    // e.g. 0x0305 gives 3 modes, and a result of 0 or less gives none.
    color_mode_count_ = r > 0 ? std::min(r >> 8, 64) : 0;
    // Reset so the callers' mode searches decide anew; it stays -1 when none matches.
    chosen_color_mode_ = -1;
}

// Works on current(), not on a given slot, so callers make the slot current first.
void Library::reread_zd_table(int index) {
    CameraSlot& s = current();
    uint8_t bytes[kZdBytes] = {};
    int length = 0;
    const int r = TavikDI_GetZDTable(s.device, &s.devsel, bytes, kZdBytes, &length, index);
    {
        // The frame thread reads zd_ under the same lock; entry 0 is set to kZdEntryZero whether
        // the table came from the camera or the built-in copy.
        std::lock_guard lock(data_mutex_);
        if (r == TDI_OK)
            decode_zd_table(bytes, zd_);
        else
            load_builtin_zd_table(index, zd_);
        zd_[0] = kZdEntryZero;
    }
    // Distances from the built-in table may be off for this camera: say which one is in use.
    const char* modes = index == 0 ? "640-wide" : "320-wide";
    if (r == TDI_OK)
        platform::debug_printf("Zytacam_CAM: ZD table %d (%s modes) read from the camera", index,
                               modes);
    else
        platform::debug_printf("Zytacam_CAM: ZD table %d (%s modes) could not be read from the "
                               "camera (error %d): the built-in table is in use",
                               index, modes, r);
}

// A 24-bit header for the slot's current size; biSizeImage is width * height * 3 without the row
// padding that color_size counts. Copied to the start of each output buffer.
void Library::fill_header(CameraSlot& s) {
    s.header = BITMAPINFOHEADER{};
    s.header.biSize = 40;
    s.header.biWidth = s.width;
    s.header.biHeight = s.height;
    s.header.biPlanes = 1;
    s.header.biBitCount = 24;
    s.header.biCompression = ZYTA_BI_RGB;
    s.header.biSizeImage = uint32_t(s.width * s.height * 3);
}

// Stereo frames are colour only; otherwise each colour frame is followed by one depth byte per
// pixel (320 x 240: 230400 + 76800 = 307200).
void Library::set_frame_sizes(CameraSlot& s, bool stereo) {
    s.color_size = color_size_of(s.width, s.height);
    s.depth_size = s.width * s.height;
    s.frame_size = stereo ? s.color_size : s.color_size + s.depth_size;
}

// The selector is slot * 10 + device index, or -1 for slot 0 and the first known device; e.g. 13
// means slot 1, device 3. Returns 1 on success and 0 otherwise; ready is set only at the very end,
// and start refuses a slot that is not ready.
int Library::init(HWND window, UINT message, int selector, int frame_rate, void* buffer1,
                  void* buffer2, void* buffer3) {
    first_init();
    const int slot = selector == -1 ? 0 : selector / 10;
    // Negative selectors other than -1 are refused before any state changes.
    if (!valid_slot(slot) || (selector < 0 && selector != -1)) return 0;
    current_slot_ = slot;
    CameraSlot& s = *slots_[slot];
    stop_thread(s, 1); // a re-init never pulls the device from under a running thread

    s.roi_filter_mode = 0;
    s.upside_down = false;
    s.frame_counter = 0;
    s.window = window;
    s.message = message;
    s.frame_rate = frame_rate;
    s.requested_width = kRequestedWidth;
    s.requested_height = kRequestedHeight;
    s.stereo = false;
    s.blackout_check = false;
    s.new_frame = false;
    s.first_dark_time = 0;
    s.saving_mode = 0;
    s.chosen_device = -1;
    s.ready = false;
    // What a previous camera told us is not this camera's.
    s.firmware_version[0] = '\0';
    s.serial_number[0] = '\0';
    s.product_id = 0;

    // Closes the streams and releases any old session, so every init works on a fresh session.
    if (s.device_attached > 0) TavikDI_CloseDevice(s.device, &s.devsel);
    if (s.device != nullptr) TavikDI_Release(&s.device); // also after a stop: no stale session
    TavikDI_Init(&s.device, 0);
    s.device_attached = 1;
    // On failure ready stays false, as set above.
    if (choose_device(s, selector) < 0) return 0;

    s.devsel.index = s.chosen_device;
    read_resolution_lists(s);
    // The depth table has 16 entries, so colour modes from 16 on count as depth format 0.
    for (int i = 0; i < color_mode_count_; ++i) {
        const ResolutionEntry& c = color_modes_[std::size_t(i)];
        const int depth_format = i < 16 ? depth_modes_[std::size_t(i)].format : 0;
        if (c.width == s.requested_width && c.height == s.requested_height && depth_format == 0) {
            chosen_color_mode_ = i;
            s.width = c.width;
            s.height = c.height;
            break;
        }
    }
    // Without a usable mode the camera is not read any further.
    if (chosen_color_mode_ < 0) return 0;

    int length = 0;
    TavikDI_GetFwVersion(s.device, &s.devsel, s.firmware_version, 256, &length);
    // Clamped so the terminator always lands inside the 256 bytes asked for.
    s.firmware_version[std::clamp(length, 0, 255)] = '\0';
    std::memset(s.serial_number, 0, sizeof s.serial_number);
    length = 0;
    TavikDI_GetSerialNumber(s.device, &s.devsel, reinterpret_cast<unsigned char*>(s.serial_number),
                            64, &length);
    // UTF-16LE to one byte per character: keep every second byte.
    const int chars = std::clamp(length, 0, 126) / 2;
    for (int k = 0; k < chars && 2 * k < 64; ++k) s.serial_number[k] = s.serial_number[2 * k];
    // E.g. 12 bytes give 6 characters and the terminator at index 6; never beyond index 63.
    s.serial_number[std::min(chars, 63)] = '\0';

    // init writes 1 to this register, init_stereo writes 0.
    TavikDI_SetFWRegister(s.device, &s.devsel, kFwRegister, 1, kFwRegisterFlags);
    {
        uint8_t bytes[kZdBytes] = {};
        length = 0;
        // A failed read leaves zd_ as it was; reread_zd_table below reads the table for the chosen
        // width and falls back to the built-in one.
        if (TavikDI_GetZDTable(s.device, &s.devsel, bytes, kZdBytes, &length, 1) == TDI_OK) {
            std::lock_guard lock(data_mutex_);
            decode_zd_table(bytes, zd_);
        }
    }

    set_frame_sizes(s, false);
    // Each frame buffer has the fixed size fits_buffers later checks new modes against.
    for (auto& buffer : s.frame_buffers) buffer = zeroed(kFrameBufferBytes);
    fill_header(s);
    // The background grid never shrinks below kGridSize, even for smaller modes.
    const std::size_t grid = std::max<std::size_t>(std::size_t(s.width) * s.height, kGridSize);
    s.background.allocate(grid);
    s.image_capacity = kOutputBufferBytes - kHeaderBytes;
    void* host[3] = {buffer1, buffer2, buffer3};
    // Host buffers are used in place and never owned; a null one is replaced by an owned zeroed
    // buffer. Every output buffer starts with a copy of the header.
    for (int i = 0; i < 3; ++i) {
        s.params.host_buffers[i] = host[i];
        if (host[i] != nullptr) {
            s.owned_output[i].reset();
            s.output[i] = static_cast<uint8_t*>(host[i]);
        } else {
            s.owned_output[i] = zeroed(kOutputBufferBytes);
            s.output[i] = s.owned_output[i].get();
        }
        std::memcpy(s.output[i], &s.header, kHeaderBytes);
    }
    // The gray buffer and the tracker survive a re-init; the tracker is one for all slots.
    if (!s.gray) s.gray = zeroed(kGrayBufferBytes);
    if (!tracker_) tracker_ = std::make_unique<DepthTracker>();
    create_detectors();

    s.near_limit = 200;
    s.far_limit = kInitialFarLimit;
    tracker_->set_far_limit(kInitialFarLimit);
    set_view_area(nullptr);
    // This slot is current here, since current_slot_ was set above.
    reread_zd_table(zd_index_for_width(s.width));
    {
        // Under the lock the frame thread uses: the tracker gets its own copy of zd_, and the
        // geometry is rebuilt and zoomed for this slot; only slot 0 sets the zoom area, to the
        // requested 320 x 240.
        std::lock_guard lock(data_mutex_);
        tracker_->zd_table() = zd_;
        geometry_.build_base_map();
        geometry_.apply_zoom(zoom_factor_.load(), s.geometry());
        if (slot == 0) {
            geometry_.set_zoom_area({0, 0, s.requested_width, s.requested_height});
        }
    }
    s.depth_log_enabled = false;
    s.depth_log.allocate(std::size_t(s.width) * s.height);
    s.low_texture = false;
    s.ready = true;
    return 1;
}

// Each eye is up to 320 wide, and the requested mode is both eyes side by side, e.g. eye_width 320
// asks for 640. The mode must match width, height and format exactly. Unlike init it keeps an
// existing session and does not clear the identity texts or allocate frame buffers, gray image or
// tracker.
int Library::init_stereo(HWND window, UINT message, int selector, int frame_rate, void* buffer1,
                         int eye_width, int height, int format) {
    first_init();
    const int slot = selector == -1 ? 0 : selector / 10;
    if (!valid_slot(slot) || (selector < 0 && selector != -1)) return 0;
    if (eye_width <= 0 || eye_width > 320 || height <= 0 || height > 480) return 0;
    current_slot_ = slot;
    CameraSlot& s = *slots_[slot];
    stop_thread(s, 1);

    s.window = window;
    s.message = message;
    s.frame_rate = frame_rate;
    s.stereo = true;
    s.requested_width = 2 * eye_width;
    s.requested_height = height;
    s.upside_down = false;
    s.roi_filter_mode = 0;
    s.new_frame = false;
    s.saving_mode = 0;
    s.chosen_device = -1;
    s.ready = false;

    if (s.device_attached > 0) TavikDI_CloseDevice(s.device, &s.devsel);
    // A new session only when the slot has none.
    if (s.device == nullptr) TavikDI_Init(&s.device, 0);
    s.device_attached = 1;
    if (choose_device(s, selector) < 0) return 0;
    s.devsel.index = s.chosen_device;
    read_resolution_lists(s);
    for (int i = 0; i < color_mode_count_; ++i) {
        const ResolutionEntry& c = color_modes_[std::size_t(i)];
        if (c.width == s.requested_width && c.height == s.requested_height && c.format == format) {
            chosen_color_mode_ = i;
            s.width = c.width;
            s.height = c.height;
            break;
        }
    }
    {
        std::lock_guard lock(data_mutex_);
        geometry_.build_base_map();
        // The base map is rebuilt even without a mode; zoom is applied only with one.
        if (chosen_color_mode_ >= 0) geometry_.apply_zoom(zoom_factor_.load(), s.geometry());
    }
    // Written before the mode check, so a failed search still leaves it set.
    TavikDI_SetFWRegister(s.device, &s.devsel, kFwRegister, 0, kFwRegisterFlags);
    if (chosen_color_mode_ < 0) return 0;

    set_frame_sizes(s, true);
    fill_header(s);
    s.params.host_buffers[0] = buffer1;
    // A host's buffer holds the mode it asked for; no more is known of it.
    s.image_capacity = std::size_t(s.color_size);
    if (buffer1 != nullptr) {
        s.owned_output[0].reset();
        s.output[0] = static_cast<uint8_t*>(buffer1);
    } else {
        // An owned buffer holds exactly the header and one colour frame.
        s.owned_output[0] = zeroed(std::size_t(s.color_size) + kHeaderBytes);
        s.output[0] = s.owned_output[0].get();
    }
    std::memcpy(s.output[0], &s.header, kHeaderBytes);
    s.low_texture = false;
    s.ready = true;
    return 1;
}

// Owned memory is freed and host pointers forgotten; ready is cleared, so start fails until the
// slot is initialised again.
void Library::release_slot_buffers(CameraSlot& s) {
    for (auto& buffer : s.frame_buffers) buffer.reset();
    for (int i = 0; i < 3; ++i) {
        s.owned_output[i].reset(); // host buffers stay the host's
        s.output[i] = nullptr;
        s.params.host_buffers[i] = nullptr;
    }
    s.image_capacity = 0;
    s.gray.reset();
    s.background = BackgroundState{};
    s.depth_log = DepthLog{};
    s.ready = false;
}

// Only the current slot's device is closed and released, but the frame threads of all slots are
// stopped, since the tracker and detectors are shared.
void Library::exit() {
    CameraSlot& s = current();
    // The engines are shared: no frame thread may run while they go away.
    for (auto& other : slots_) stop_thread(*other, 1);
    sleep_ms(400);
    if (s.device_attached > 0) TavikDI_CloseDevice(s.device, &s.devsel);
    s.device_attached = 0;
    release_slot_buffers(s);
    device_list_.clear();
    if (s.device != nullptr) TavikDI_Release(&s.device);
    sleep_ms(400);
    tracker_.reset();
    release_detectors();
}

int Library::start(int slot) {
    if (!valid_slot(slot)) return 0;
    CameraSlot& s = *slots_[slot];
    stop_thread(s, 1); // one frame thread per slot
    s.params.window = s.window;
    s.params.message = s.message;
    // E.g. 30 fps gives 33 ms; a rate of 0 or less is taken as 30.
    s.params.period_ms = 1000 / (s.frame_rate > 0 ? s.frame_rate : 30);
    s.new_frame = false;
    s.frame_counter = 0;
    const int result = s.ready ? open_streams(s) : TDI_NOT_OPENED;
    // TDI_FPS_CHANGED counts as success; any other failure, including a slot that is not ready,
    // shows a message box and starts no thread.
    if (result != TDI_OK && result != TDI_FPS_CHANGED) {
        platform::message_box("Zytacam_CAM", "Open Device Failed!");
        return 0;
    }
    start_thread(slot);
    return 1;
}

int Library::open_streams(CameraSlot& s) {
    // notices records whether registration succeeded; the streams are opened either way.
    s.notices = TavikDI_RegisterFrameNoticeCBFun(s.device, &s.devsel, &FrameNotice::callback,
                                                 &s.notice) == TDI_OK;
    HWND notice_window = nullptr; // the host gets its own messages from the frame thread
    // Outside stereo the depth stream is half the colour width (320 x 240 colour, 160 x 240
    // depth); stereo asks for no depth stream. s.frame_rate is passed by address, so it holds
    // whatever the call leaves there.
    const int depth_width = s.stereo ? 0 : s.width / 2;
    const int depth_height = s.stereo ? 0 : s.height;
    return TavikDI_OpenDevice2(s.device, &s.devsel, s.width, s.height, false, depth_width,
                               depth_height, true, &notice_window, &s.frame_rate, 0);
}

// Pausing and resuming only stop and start the thread; the streams stay open. Resuming needs a
// ready slot whose busy flag is low.
void Library::pause(int slot, bool pause) {
    if (!valid_slot(slot)) return;
    CameraSlot& s = *slots_[slot];
    if (pause) {
        stop_thread(s, 1);
    } else if (s.ready && !s.busy.load()) {
        start_thread(slot);
    }
    sleep_ms(200);
}

// Closes the streams but keeps the device session, so start can open them again while the slot
// stays ready.
void Library::stop(int slot) {
    if (!valid_slot(slot)) return;
    CameraSlot& s = *slots_[slot];
    stop_thread(s, 1);
    sleep_ms(200);
    if (s.device_attached > 0) TavikDI_CloseDevice(s.device, &s.devsel);
    s.device_attached = 0;
}

// Does nothing unless the slot is ready and the size changes. The mode must be in the lists last
// read, have depth format 0 and fit the slot's buffers; then the thread stops, sizes, header,
// background, ZD table, zoom and depth log follow the new mode, and streams and thread restart
// only if the thread was running.
void Library::set_resolution(int slot, int width, int height) {
    if (!valid_slot(slot)) return;
    CameraSlot& s = *slots_[slot];
    if (!s.ready || (width == s.requested_width && height == s.requested_height)) return;
    int found = -1;
    for (int i = 0; i < color_mode_count_ && found < 0; ++i) {
        const ResolutionEntry& c = color_modes_[std::size_t(i)];
        const int depth_format = i < 16 ? depth_modes_[std::size_t(i)].format : 0;
        if (c.width == width && c.height == height && depth_format == 0) found = i;
    }
    if (found < 0 || !fits_buffers(s, width, height)) return;

    const bool was_running = s.running.load();
    stop_thread(s, 20);
    chosen_color_mode_ = found;
    s.width = s.requested_width = width;
    s.height = s.requested_height = height;
    set_frame_sizes(s, s.stereo);
    fill_header(s);
    // Only output buffer 1 gets the new header; the stereo frame thread writes its colour frame
    // there.
    if (s.output[1] != nullptr) std::memcpy(s.output[1], &s.header, kHeaderBytes);
    const std::size_t grid = std::max<std::size_t>(std::size_t(width) * height, kGridSize);
    s.background.allocate(grid);
    // The ZD table is read again only for the current slot, as reread_zd_table works on current().
    if (slot == current_slot_) reread_zd_table(zd_index_for_width(width));
    {
        std::lock_guard lock(data_mutex_);
        if (tracker_) tracker_->zd_table() = zd_;
        geometry_.apply_zoom(geometry_.last_applied_zoom(), s.geometry());
    }
    s.depth_log.allocate(std::size_t(width) * height);
    if (was_running) {
        TavikDI_CloseDevice(s.device, &s.devsel);
        open_streams(s);
        start_thread(slot);
    }
    if (tracker_) tracker_->set_scale(4.0f);
}

// An invalid slot leaves the current one unchanged but is still returned.
int Library::switch_device(int slot) {
    if (valid_slot(slot)) current_slot_ = slot;
    return slot;
}

// The current slot's texts: empty while the slot has no camera session.
void Library::copy_slot_text(char* out, const char* text) {
    if (out == nullptr) return;
    if (current().device == nullptr) text = "";
    // Copies through the terminator: out must hold up to 256 bytes for the firmware text and 64
    // for the serial number.
    std::memcpy(out, text, std::strlen(text) + 1);
}

void Library::copy_firmware_version(char* out) {
    copy_slot_text(out, current().firmware_version);
}

void Library::copy_serial_number(char* out) {
    copy_slot_text(out, current().serial_number);
}

void Library::copy_product_id(char* out) {
    char text[16];
    // Decimal text, e.g. product id 100 gives "100".
    std::snprintf(text, sizeof text, "%d", current().product_id);
    copy_slot_text(out, text);
}

int Library::is_new_frame(int slot) {
    if (!valid_slot(slot)) return 0;
    // exchange clears the flag, so each new frame is reported once.
    return slots_[slot]->new_frame.exchange(false) ? 1 : 0;
}

void Library::set_camera_detection_callback(HWND window, UINT message) {
    // A window or a nonzero message starts the watcher; both empty stop it.
    if (window != nullptr || message != 0)
        plug_watch_.start(window, message);
    else
        plug_watch_.stop();
}

} // namespace zyta::handtrack
