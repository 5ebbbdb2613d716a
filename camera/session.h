// CTavikDI: one session of the camera library, the object behind a handle. It lists and
// identifies the devices, selects one for every device call (the DEVSEL prologue), and runs
// the register, flash and capture calls on the selected device's capture object.
//
// The host thread makes every call; one frame thread may read frames (get_image,
// get_2image) at the same time. Enumeration (init, find_device, release) excludes every other
// call; the rest may overlap, each working on the device its own prologue selected.
#pragma once

#include "backend/device_backend.h"
#include "capture_device_list.h"
#include "listed_device.h"
#include "preview_window.h"
#include "register_transport.h"
#include "session_log.h"
#include "vid_cap.h"

#include <array>
#include <atomic>
#include <kovadi/kovadi.h>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kovadi {

// Stream modes of an open device.
enum StreamMode { kColorOnly = 0, kDepthOnly = 1, kColorAndDepth = 2 };

struct DeviceData {
    int m_bFindDevice = 0;
    std::atomic<int> m_bOpenDevice{0};
    std::unique_ptr<CVidCap> m_pVidCap;
    HWND notice_window = nullptr;
    std::atomic<int> stream_mode{kColorOnly};
    std::atomic<int> color_width{0}, color_height{0};
    std::atomic<int> depth_width{0}, depth_height{0};
    std::unique_ptr<PreviewWindow> m_pWndColor;
    std::unique_ptr<PreviewWindow> m_pWndDepth;
};

class CTavikDI {
public:
    static constexpr int kMaxDevices = CaptureDeviceList::kMaxDevices;
    static constexpr std::size_t kWorkBufferBytes = 921600;

    explicit CTavikDI(std::unique_ptr<DeviceBackend> backend);
    ~CTavikDI();
    CTavikDI(const CTavikDI&) = delete;
    CTavikDI& operator=(const CTavikDI&) = delete;

    // The rest of TavikDI_Init once the handle is stored: logging (log.txt in `folder`), the
    // first line, enumeration. Listed device count, TDI_LOG_FILE or TDI_ENUM_FAILED.
    int init(int log_flag, const std::string& folder);
    // Lists and identifies the devices again. Listed count or TDI_ENUM_FAILED.
    int find_device();

    int device_number() const;
    // Every listed device (cameras or not) as enumeration found it, in list order.
    std::vector<ListedDeviceState> listed_devices() const;
    int get_device_info(DEVSEL* device, CAMINFO* info);
    int get_pid_vid(DEVSEL* device, uint16_t* product_id, uint16_t* vendor_id);

    int get_device_resolution_list(DEVSEL* device, int color_capacity, ResolutionEntry* color_list,
                                   int depth_capacity, ResolutionEntry* depth_list);
    int open_device2(DEVSEL* device, int color_width, int color_height, bool color_mjpg,
                     int depth_width, int depth_height, bool rgb_output, HWND* notice_window,
                     int* fps, int pair_policy);
    int get_image(DEVSEL* device, uint8_t* buffer, int* byte_count, int* serial);
    int get_2image(DEVSEL* device, uint8_t* color_buffer, uint8_t* depth_buffer,
                   int* color_byte_count, int* depth_byte_count, int* color_serial,
                   int* depth_serial);
    int close_device(DEVSEL* device);
    int get_resolution(DEVSEL* device, int* color_width, int* color_height, int* depth_width,
                       int* depth_height);
    int register_frame_notice(DEVSEL* device, TDI_FrameNoticeCallback callback, void* user);

    int get_zd_table(DEVSEL* device, uint8_t* buffer, int buffer_length, int* length_out,
                     int table_index);
    int get_fw_version(DEVSEL* device, char* buffer, int buffer_length, int* length_out);
    int get_serial_number(DEVSEL* device, uint8_t* buffer, int buffer_length, int* length_out);
    int read_flash_data(DEVSEL* device, int file_id, uint8_t* buffer, int length, int* length_out);

    int set_fw_register(DEVSEL* device, int address, int value, int flags);
    int get_register(DEVSEL* device, RegisterKind kind, int slave_id, int address, int* value,
                     int flags, int value_width);
    int set_register(DEVSEL* device, RegisterKind kind, int slave_id, int address, int value,
                     int flags, int value_width);

    const SessionLog& log() const { return log_; }

private:
    // The DEVSEL prologue: TDI_OK with `index` = the selected device's list position, or
    // TDI_NULL_POINTER, TDI_NO_OBJECT, TDI_DEVICE_INDEX.
    int select(const DEVSEL* device, int& index);
    DeviceData& data(int index) { return *devices_[static_cast<std::size_t>(index)]; }
    void destroy_devices();
    void identify(int index);
    void close_locked(int index);
    // TDI_OK when the device has its capture object and was found, else the code (and log
    // line) saying which is missing.
    int found_state(const DeviceData& d) const;
    // The checks before reading frames: TDI_OK, TDI_NO_OBJECT, TDI_NOT_FOUND, TDI_NOT_OPENED.
    int stream_state(const DeviceData& d) const;
    // Register access on device `index`, with the session's failure codes.
    int read_reg(int index, const RegisterRequest& request, int address, uint16_t& value);
    int write_reg(int index, const RegisterRequest& request, int address, int value);
    bool read_file(int index, uint8_t* buffer, int file_id, int length);

    SessionLog log_;
    std::unique_ptr<DeviceBackend> backend_;
    mutable std::shared_mutex enumeration_mutex_;
    CaptureDeviceList list_;
    std::atomic<int> current_device_{0};
    std::vector<std::unique_ptr<DeviceData>> devices_;
    std::vector<uint8_t> work_buffer_;
    int device_count_ = 0;
    std::array<uint16_t, kMaxDevices> product_ids_{};
    std::array<uint16_t, kMaxDevices> vendor_ids_{};
    std::array<std::string, kMaxDevices> device_names_{};
    std::array<uint16_t, kMaxDevices> chip_ids_{};
    std::array<int, kMaxDevices> chip_families_{};
    std::array<int, kMaxDevices> open_errors_{}; // errno values; 0 for devices bound
};

// 1 for chip ids 0x18..0x1B, 2 for 0x12 and 0x14, 0 otherwise.
int chip_family_for(int chip_id);
// "TEMBO", "RAFFE" or "OTHERS".
const char* chip_family_name(int family);

}  // namespace kovadi
