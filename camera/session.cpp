/*
 * Implements the session over the enumerated capture devices. find_device enumerates through the
 * backend and gives each entry a DeviceData holding a CVidCap and two preview windows, then reads
 * the chip id to classify it. Public calls hold enumeration_mutex_ shared, while init, find_device
 * and the destructor hold it exclusively. Each call maps the caller's DEVSEL camera index to a
 * list index through select, then works through read_reg, write_reg, read_file or the CVidCap.
 * Only entries of chip family 1 or 2 are counted or selectable. get_image, get_2image and
 * get_resolution need a successful open_device2 first.
 */
#include "session.h"

#include "flash_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <zyta/diagnostics.h>

namespace kovadi {
namespace {

// Used for every register write: a busy or failed write is sent up to 10 times.
constexpr int kWriteAttempts = 10;
constexpr uint16_t kChipIdRegister = 0xF014;
constexpr uint16_t kSerialModeRegister = 0xF0FE;
constexpr int kDescriptorFile = 1, kOlderSerialFile = 0, kFirstZdFile = 50;
// ZD tables start at file 50, so the valid table indexes are 0 to 205.
constexpr int kLastFileId = 255;  // file ids travel in one byte
constexpr int kDescriptorBytes = 1024, kOlderSerialBytes = 512, kZdTableBytes = 512;
constexpr int kSerialRecord = 3, kFirmwareRecord = 7;
constexpr int kOlderSerialAt = 208;

using ReadLock = std::shared_lock<std::shared_mutex>;
using WriteLock = std::unique_lock<std::shared_mutex>;

} // namespace

// A chip id of 0xFFFF, left by a failed read, falls to family 0, so that entry is listed but is
// never counted as a camera.
int chip_family_for(int chip_id) {
    if (chip_id >= 0x18 && chip_id <= 0x1B) return 1;
    if (chip_id == 0x12 || chip_id == 0x14) return 2;
    return 0;
}

const char* chip_family_name(int family) {
    return family == 1 ? "TEMBO" : family == 2 ? "RAFFE" : "OTHERS";
}

CTavikDI::CTavikDI(std::unique_ptr<DeviceBackend> backend)
    : backend_(std::move(backend)), work_buffer_(kWorkBufferBytes) {}

// Held exclusively so that no shared-lock call can use a device while its capture object is torn
// down.
CTavikDI::~CTavikDI() {
    log_.debug("CTavikDI::~CTavikDI()\n");
    WriteLock lock(enumeration_mutex_);
    destroy_devices();
}

// Only the low byte of log_flag switches logging. The reset runs in its own scope because
// find_device takes the same lock exclusively, and std::shared_mutex cannot be locked twice by one
// thread.
int CTavikDI::init(int log_flag, const std::string& folder) {
    log_.configure((log_flag & 0xFF) != 0, folder);
    {
        WriteLock lock(enumeration_mutex_);
        device_count_ = 0;
        product_ids_.fill(0);
        vendor_ids_.fill(0);
        chip_ids_.fill(0);
        chip_families_.fill(0);
        for (std::string& name : device_names_) name.clear();
    }
    // A log line that cannot be written stops init before any enumeration.
    if (log_.line("CTavikDI::Init().") != TDI_OK) return TDI_LOG_FILE;
    return find_device();
}

// The caller must hold the exclusive lock. Each capture object is torn down before the windows it
// was given by set_windows are freed.
void CTavikDI::destroy_devices() {
    for (auto& d : devices_) {
        if (d->m_pVidCap != nullptr) d->m_pVidCap->teardown();
        d->m_pVidCap.reset();
        d->m_pWndColor.reset();
        d->m_pWndDepth.reset();
    }
    devices_.clear();
}

// The result counts every listed entry, cameras or not, while device_number counts only families 1
// and 2.
int CTavikDI::find_device() {
    log_.debug("CTavikDI::FindDevice()\n");
    WriteLock lock(enumeration_mutex_);
    destroy_devices();
    device_count_ = 0;
    // A new list: the selection starts again from its first device.
    current_device_.store(0);
    // On failure the device list stays empty and the count stays 0, so select then answers
    // TDI_NO_OBJECT.
    if (list_.enumerate(*backend_) < 0) {
        log_.line("CTavikDI::EnumerateDevice Failed.");
        return TDI_ENUM_FAILED;
    }
    device_count_ = list_.count();
    for (int i = 0; i < device_count_; ++i) {
        // The slot must exist before identify, because identify reaches it through data(i).
        devices_.push_back(std::make_unique<DeviceData>());
        identify(i);
    }
    log_.line("CTavikDI::FindDevice() exit.");
    return device_count_;
}

// Fills entry i's identity, builds its capture object and windows, binds it, then classifies the
// chip. A failed bind is recorded but identification still goes on.
void CTavikDI::identify(int i) {
    const CaptureDeviceEntry& entry = list_.at(i);
    DeviceData& d = data(i);
    vendor_ids_[i] = entry.vendor_id;
    product_ids_[i] = static_cast<uint16_t>(entry.product_id);
    device_names_[i] = entry.name; // already UTF-8
    d.m_pVidCap = std::make_unique<CVidCap>(log_);
    d.m_pWndColor = std::make_unique<PreviewWindow>("Color Image");
    d.m_pWndDepth = std::make_unique<PreviewWindow>("Depth Image");
    d.m_pVidCap->set_windows(d.m_pWndColor.get(), d.m_pWndDepth.get());
    d.m_bFindDevice = 0;
    d.m_bOpenDevice.store(0);
    // The bind error is kept per entry and reported by listed_devices.
    open_errors_[i] = d.m_pVidCap->bind(*backend_, entry.listed);
    if (open_errors_[i] != 0) {
        const std::string reason = open_failure_reason(open_errors_[i]);
        log_.linef("CTavikDI::FindDevice() : device %d cannot be opened (%s).", i, reason.c_str());
        zyta::platform::debug_printf("kovadi: %s cannot be opened (%s)", entry.name.c_str(),
                                     reason.c_str());
    }

    uint16_t chip_id = 0xFFFF;
    // Hardware register with a two-byte address: the request is {0x82, 0xF0, 0x14, ...} on
    // selector 3. The result is ignored because the preset 0xFFFF already stands for failure.
    RegisterRequest request = request_from_flags(RegisterKind::Hardware, kFlagTwoByteAddress);
    request.device_index = i;
    read_reg(i, request, kChipIdRegister, chip_id);
    chip_ids_[i] = chip_id;
    chip_families_[i] = chip_family_for(chip_id);
    d.m_pVidCap->set_chip_family(chip_families_[i]);
    // Only family 2 reads the serial-mode register. Bit 2 clear means 16-bit serials, and a failed
    // read (0xFFFF) therefore gives false.
    if (chip_families_[i] == 2) {
        uint16_t mode = 0xFFFF;
        read_reg(i, request, kSerialModeRegister, mode);
        d.m_pVidCap->set_sixteen_bit_serials((mode & 0x04) == 0);
    }
    // Set last: found_state and get_device_resolution_list refuse an entry until identification
    // has finished.
    d.m_bFindDevice = 1;
}

// Counts with the same family test that select uses, so valid DEVSEL indexes run from 0 to this
// count minus 1.
int CTavikDI::device_number() const {
    LogScope scope(log_, "CTavikDI::GetDeviceNumber()");
    ReadLock lock(enumeration_mutex_);
    int cameras = 0;
    for (int i = 0; i < device_count_; ++i)
        if (chip_families_[i] == 1 || chip_families_[i] == 2) ++cameras;
    return cameras;
}

std::vector<ListedDeviceState> CTavikDI::listed_devices() const {
    ReadLock lock(enumeration_mutex_);
    std::vector<ListedDeviceState> out;
    for (int i = 0; i < device_count_; ++i) {
        const CVidCap* cap = devices_[static_cast<std::size_t>(i)]->m_pVidCap.get();
        ListedDeviceState d;
        d.name = device_names_[i];
        d.vendor_id = vendor_ids_[i];
        d.product_id = product_ids_[i];
        d.open_error = open_errors_[i];
        d.has_extension_unit =
            cap != nullptr && cap->device() != nullptr && cap->device()->has_extension_unit();
        d.chip_id = chip_ids_[i];
        d.chip_family = chip_families_[i];
        out.push_back(d);
    }
    return out;
}

// The caller must hold enumeration_mutex_. The current device must be valid before any change is
// made, so an empty list answers TDI_NO_OBJECT. DEVSEL indexes count only cameras. Example: with
// families {0, 1, 2}, index 1 selects list entry 2, and a negative index never matches.
int CTavikDI::select(const DEVSEL* device, int& index) {
    if (device == nullptr) return TDI_NULL_POINTER;
    const int current = current_device_.load();
    if (current < 0 || current >= static_cast<int>(devices_.size()) ||
        data(current).m_pVidCap == nullptr)
        return TDI_NO_OBJECT;
    int cameras = 0;
    for (int i = 0; i < device_count_; ++i) {
        if (chip_families_[i] != 1 && chip_families_[i] != 2) continue;
        if (cameras++ == device->index) {
            // Keeps the chosen index inside the enumerated list even if device_count_ is larger
            // than the list.
            if (i >= list_.count()) return TDI_DEVICE_INDEX;
            // Stored atomically because several shared-lock callers may select at the same time.
            current_device_.store(i);
            index = i;
            return TDI_OK;
        }
    }
    return TDI_DEVICE_INDEX;
}

int CTavikDI::get_device_info(DEVSEL* device, CAMINFO* info) {
    LogScope scope(log_, "CTavikDI::GetDeviceInfo()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (info == nullptr) return TDI_NULL_POINTER;
    info->product_id = product_ids_[i];
    info->vendor_id = vendor_ids_[i];
    // The pointer refers to the session's own string, whose contents change when init clears it or
    // find_device rewrites it.
    info->device_name = device_names_[i].data();
    info->chip_id = chip_ids_[i];
    info->chip_family_name = chip_family_name(chip_families_[i]);
    return TDI_OK;
}

int CTavikDI::get_pid_vid(DEVSEL* device, uint16_t* product_id, uint16_t* vendor_id) {
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (product_id != nullptr) *product_id = product_ids_[i];
    if (vendor_id != nullptr) *vendor_id = vendor_ids_[i];
    return TDI_OK;
}

// ---- Registers and flash ------------------------------------------------------------------

int CTavikDI::read_reg(int index, const RegisterRequest& request, int address, uint16_t& value) {
    // With no capture object the result is TDI_OK and value is left untouched, which is why
    // callers preset 0xFFFF.
    CVidCap* cap = data(index).m_pVidCap.get();
    if (cap == nullptr) return TDI_OK;
    if (cap->device() == nullptr ||
        !read_register(*cap->device(), cap->register_read_lock(), request, address, value, log_)) {
        value = 0xFFFF;
        log_.linef("CTavikDI::ReadRegister(0x%04x) failed.", address);
        return TDI_READ_REG_FAILED;
    }
    return TDI_OK;
}

int CTavikDI::write_reg(int index, const RegisterRequest& request, int address, int value) {
    CVidCap* cap = data(index).m_pVidCap.get();
    if (cap == nullptr) return TDI_OK;
    if (cap->device() == nullptr ||
        !write_register(*cap->device(), cap->register_write_lock(), request, address, value,
                        kWriteAttempts, log_)) {
        log_.linef("CTavikDI::WriteRegister(0x%04x, 0x%04x) failed.", address, value);
        return TDI_WRITE_REG_FAILED;
    }
    return TDI_OK;
}

bool CTavikDI::read_file(int index, uint8_t* buffer, int file_id, int length) {
    CVidCap* cap = data(index).m_pVidCap.get();
    // False when there is no capture object or bound device.
    if (cap == nullptr || cap->device() == nullptr) return false;
    return read_flash_file(*cap->device(), buffer, file_id, length, log_);
}

int CTavikDI::set_fw_register(DEVSEL* device, int address, int value, int flags) {
    LogScope scope(log_, "CTavikDI::SetFWRegister()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    RegisterRequest request = request_from_flags(RegisterKind::Firmware, flags);
    request.device_index = i;
    // The caller is told nothing of a failed write (it goes on either way); the debug output is.
    if (write_reg(i, request, address, value) != TDI_OK)
        zyta::platform::debug_printf(
            "kovadi: firmware register 0x%02X = %d was not written (the camera stayed busy or did "
            "not answer)",
            address, value);
    return TDI_OK;
}

int CTavikDI::get_register(DEVSEL* device, RegisterKind kind, int slave_id, int address, int* value,
                           int flags, int value_width) {
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (value == nullptr) return TDI_NULL_POINTER;
    RegisterRequest request = request_from_flags(kind, flags);
    request.device_index = i;
    request.slave_id = slave_id;
    request.value_width = value_width;
    // Preset so that the untouched case in read_reg still reports 0xFFFF. The value is stored even
    // when the read failed.
    uint16_t v = 0xFFFF;
    const int rc = read_reg(i, request, address, v);
    *value = v;
    return rc;
}

int CTavikDI::set_register(DEVSEL* device, RegisterKind kind, int slave_id, int address, int value,
                           int flags, int value_width) {
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    RegisterRequest request = request_from_flags(kind, flags);
    request.device_index = i;
    request.slave_id = slave_id;
    request.value_width = value_width;
    return write_reg(i, request, address, value);
}

int CTavikDI::get_zd_table(DEVSEL* device, uint8_t* buffer, int buffer_length, int* length_out,
                           int table_index) {
    LogScope scope(log_, "CTavikDI::GetZDTable()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (buffer == nullptr || length_out == nullptr) return TDI_NULL_POINTER;
    *length_out = kZdTableBytes;
    // length_out is set to 512 before this check, so a caller with the wrong size still learns the
    // size it needs.
    if (buffer_length != kZdTableBytes) {
        log_.line("CTavikDI::GetZDTable() : Error Buffer Length.");
        return TDI_BUFFER_LENGTH;
    }
    // Checked before the addition: a table index near INT_MAX must not wrap into a file id.
    if (table_index < 0 || table_index > kLastFileId - kFirstZdFile ||
        !read_file(i, buffer, kFirstZdFile + table_index, kZdTableBytes)) {
        log_.linef("CTavikDI::GetZDTable() : table %d cannot be read.", table_index);
        return TDI_READ_FLASH_FAILED;
    }
    return TDI_OK;
}

int CTavikDI::get_fw_version(DEVSEL* device, char* buffer, int buffer_length, int* length_out) {
    LogScope scope(log_, "CTavikDI::GetFwVersion()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (buffer == nullptr || length_out == nullptr) return TDI_NULL_POINTER;
    RegisterRequest request = request_from_flags(RegisterKind::Firmware, 0);
    request.device_index = i;
    uint16_t major = 0xFFFF, minor = 0xFFFF, build = 0xFFFF;
    // Failures are ignored: a missing part prints as 65535. Example: 1, 2 and 7 give "1.2.7" (5
    // characters), so the buffer needs at least 6 bytes.
    read_reg(i, request, 0, major);
    read_reg(i, request, 1, minor);
    read_reg(i, request, 3, build);
    char fallback[32];
    const int fallback_length =
        std::snprintf(fallback, sizeof fallback, "%d.%d.%d", major, minor, build);
    // The buffer must hold the numeric form even when the descriptor text is used.
    if (buffer_length < fallback_length + 1) {
        log_.line("CTavikDI::GetFwVersion() : Error Buffer Length.");
        return TDI_BUFFER_LENGTH;
    }

    std::vector<uint8_t> file(kDescriptorBytes, 0);
    if (read_file(i, file.data(), kDescriptorFile, kDescriptorBytes)) {
        // The byte at the record offset is the record length including its 2-byte header, and the
        // text is UTF-16LE. Example: a length byte of 18 gives (18 - 2) / 2 = 8 units.
        const int at = descriptor_record_offset(file.data(), file.size(), kFirmwareRecord);
        const int count = at < 0 ? 0 : (file[static_cast<std::size_t>(at)] - 2) / 2;
        if (count > 0) {
            *length_out = count + fallback_length + 2;
            // The size asked for here is count + fallback_length + 2, which is checked before any
            // text is converted.
            if (buffer_length < *length_out) {
                log_.line("CTavikDI::GetFwVersion() : Error Buffer Length.");
                return TDI_BUFFER_LENGTH;
            }
            std::string text;
            // The text is used only when conversion succeeds and descriptor byte 54 is above 5.
            // Otherwise the numeric form is returned.
            if (utf16le_to_utf8(file.data() + at + 2, static_cast<std::size_t>(count), 128, text) &&
                file[54] > 5) {
                std::snprintf(buffer, static_cast<std::size_t>(buffer_length), "%s", text.c_str());
                *length_out = count;
                return TDI_OK;
            }
        }
    }
    // Copies the terminator too, hence the + 1.
    std::memcpy(buffer, fallback, static_cast<std::size_t>(fallback_length) + 1);
    *length_out = fallback_length;
    return TDI_OK;
}

int CTavikDI::get_serial_number(DEVSEL* device, uint8_t* buffer, int buffer_length,
                                int* length_out) {
    LogScope scope(log_, "CTavikDI::GetSerialNumber()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (buffer == nullptr || length_out == nullptr) {
        log_.line("Null pointer.");
        return TDI_NULL_POINTER;
    }
    RegisterRequest request = request_from_flags(RegisterKind::Firmware, 0);
    request.device_index = i;
    uint16_t layout = 0;
    // Firmware register 4 chooses the flash layout. When there is no capture object, read_reg
    // returns TDI_OK with layout still 0, which selects the older file.
    if (read_reg(i, request, 4, layout) != TDI_OK) return TDI_NOT_SUPPORTED;

    std::vector<uint8_t> file(kDescriptorBytes, 0);
    int at = -1;
    // Nonzero: record 3 of the 1024-byte descriptor file. Zero: the 512-byte older file at offset
    // 208.
    if (layout != 0) {
        if (read_file(i, file.data(), kDescriptorFile, kDescriptorBytes))
            at = descriptor_record_offset(file.data(), kDescriptorBytes, kSerialRecord);
    } else if (read_file(i, file.data(), kOlderSerialFile, kOlderSerialBytes)) {
        at = kOlderSerialAt;
    }
    // A record that is missing or too short to hold its own header is no serial number.
    if (at < 0 || file[static_cast<std::size_t>(at)] < 2) {
        log_.line("CTavikDI::GetSerialNumber() : Read Flash Failed.");
        return TDI_READ_FLASH_FAILED;
    }
    // Example: a length byte of 22 gives 20 raw bytes copied from at + 2 without conversion.
    // length_out is set before the capacity check, so the caller learns the size it needs.
    const int bytes = file[static_cast<std::size_t>(at)] - 2;
    *length_out = bytes;
    if (buffer_length < bytes) {
        log_.line("GetSerialNumber() : Error Buffer Length.");
        return TDI_BUFFER_LENGTH;
    }
    std::memcpy(buffer, file.data() + at + 2, static_cast<std::size_t>(bytes));
    return TDI_OK;
}

int CTavikDI::read_flash_data(DEVSEL* device, int file_id, uint8_t* buffer, int length,
                              int* length_out) {
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    if (buffer == nullptr) return TDI_NULL_POINTER;
    // Accepts 1 to 65536 bytes. file_id is passed on unchecked, and read_file decides whether it
    // exists.
    if (length <= 0 || length > 0x10000) return TDI_BUFFER_LENGTH;
    if (!read_file(i, buffer, file_id, length)) return TDI_READ_FLASH_FAILED;
    // length_out is optional and reports the requested length.
    if (length_out != nullptr) *length_out = length;
    return TDI_OK;
}

// ---- Capture -------------------------------------------------------------------------------

int CTavikDI::get_device_resolution_list(DEVSEL* device, int color_capacity,
                                         ResolutionEntry* color_list, int depth_capacity,
                                         ResolutionEntry* depth_list) {
    log_.debug("CTavikDI::GetDeviceResolutionList()\n");
    LogScope scope(log_, "CTavikDI::GetDeviceResolutionList()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    DeviceData& d = data(i);
    if (d.m_pVidCap == nullptr) {
        log_.line("pVidCap is NULL.");
        return 0;
    }
    if (!d.m_bFindDevice) {
        log_.line("pData->m_bFindDevice is false.");
        return 0;
    }
    std::vector<StreamFormat> color, depth;
    // The depth table is asked for only when the caller gave a depth list.
    if (!d.m_pVidCap->read_format_tables(depth_list != nullptr, color, depth)) {
        log_.line("CTavikDI::GetDeviceResolutionList() : no stream modes.");
        return 0;
    }
    auto copy = [](const std::vector<StreamFormat>& table, int capacity, ResolutionEntry* list) {
        // Copies at most both the capacity and the table size, and none at all for a null list. A
        // negative capacity clamps to 0.
        const int n = list == nullptr ? 0 : std::clamp(capacity, 0, static_cast<int>(table.size()));
        for (int k = 0; k < n; ++k)
            list[k] = {table[static_cast<std::size_t>(k)].width,
                       table[static_cast<std::size_t>(k)].height,
                       table[static_cast<std::size_t>(k)].fourcc == kFourccMJPG ? 1 : 0};
        return n;
    };
    const int color_count = copy(color, color_capacity, color_list);
    const int depth_count = copy(depth, depth_capacity, depth_list);
    // Packs both counts. Example: 3 colour and 2 depth entries return 3 * 256 + 2 = 770.
    return color_count * 256 + depth_count;
}

// The caller holds the enumeration lock. Teardown happens only for an identified device, and only
// then is the open flag cleared.
void CTavikDI::close_locked(int index) {
    DeviceData& d = data(index);
    if (d.m_pVidCap != nullptr && d.m_bFindDevice) {
        d.m_pVidCap->teardown();
        d.m_bOpenDevice.store(0);
    } else if (d.m_pVidCap == nullptr) {
        log_.line("pVidCap is NULL.");
    } else {
        log_.line("pData->m_bFindDevice is false.");
    }
}

int CTavikDI::open_device2(DEVSEL* device, int color_width, int color_height, bool color_mjpg,
                           int depth_width, int depth_height, bool rgb_output, HWND* notice_window,
                           int* fps, int pair_policy) {
    static const char kName[] = "CTavikDI::OpenDevice2()";
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    LogScope scope(log_, kName);
    int local_fps = 0;
    // rate aliases the caller's fps when given, so the rate actually chosen is written back to it.
    int& rate = fps != nullptr ? *fps : local_fps;

    DeviceData& d = data(i);
    if (const int rc = found_state(d); rc != TDI_OK) return rc;
    if (d.m_pWndColor == nullptr || d.m_pWndDepth == nullptr) {
        log_.line(d.m_pWndColor == nullptr ? "pData->m_pWndColor is NULL."
                                           : "pData->m_pWndDepth is NULL.");
        return TDI_NO_OBJECT;
    }
    if (!d.m_pWndColor->has_handle() || !d.m_pWndDepth->has_handle()) {
        log_.line(!d.m_pWndColor->has_handle() ? "pData->m_pWndColor->m_hWnd is NULL."
                                               : "pData->m_pWndDepth->m_hWnd is NULL.");
        return TDI_NO_OBJECT;
    }
    // An open device is torn down first, so a second open replaces the streams instead of adding
    // to them.
    if (d.m_bOpenDevice.load()) close_locked(i);
    // Cleared before building, so a failed open leaves no notice window recorded.
    d.notice_window = nullptr;

    // A width or height below 1 marks that stream as absent.
    const bool has_color = color_width >= 1 && color_height >= 1;
    const bool has_depth = depth_width >= 1 && depth_height >= 1;
    int mode = kColorOnly;
    if (has_color) {
        mode = has_depth ? kColorAndDepth : kColorOnly;
    } else if (has_depth) {
        mode = kDepthOnly;
    } else {
        log_.line("CTavikDI::OpenDevice2() : no stream size given.");
        return TDI_NOT_SUPPORTED;
    }

    // 0 asks for the 30 fps default, and asked keeps the requested rate for the comparison at the
    // end.
    if (rate == 0) rate = 30;
    const int asked = rate;
    RenderRequest request;
    request.fps = rate;
    request.pair_policy = pair_policy;
    request.notice_window = notice_window != nullptr ? *notice_window : nullptr;
    request.rgb_output = rgb_output;
    const uint32_t color_subtype = color_mjpg ? kFourccMJPG : kFourccYUY2;
    int cw = color_width, ch = color_height, dw = depth_width, dh = depth_height;
    switch (mode) {
    case kColorAndDepth:
        request.two_pins = true;
        request.color = {color_width, color_height, color_subtype};
        request.depth = {depth_width, depth_height, kFourccYUY2};
        break;
    case kColorOnly:
        request.color = {color_width, color_height, color_subtype};
        // Depth sizes are derived though no depth pin is built. Example: 1280x720 colour records
        // depth 640x720.
        dw = color_width / 2;
        dh = color_height;
        break;
    case kDepthOnly:
        // The colour pin carries the depth frames.
        request.rgb_output = false;
        request.depth_only = true;
        request.color = {depth_width, depth_height, kFourccYUY2};
        // Example: depth 640x480 records colour 1280x480.
        cw = 2 * depth_width;
        ch = depth_height;
        break;
    }
    // On failure the open flag stays 0 and the stored sizes keep their earlier values.
    if (!d.m_pVidCap->render(request)) {
        log_.line("CTavikDI::OpenDevice2() : the streams cannot be built.");
        return TDI_OPEN_FAILED;
    }
    // All sizes are stored before the open flag. With the default sequentially consistent atomics,
    // a reader that sees the flag set also sees these sizes.
    d.stream_mode.store(mode);
    d.color_width.store(cw);
    d.color_height.store(ch);
    d.depth_width.store(dw);
    d.depth_height.store(dh);
    d.notice_window = request.notice_window;
    d.m_bOpenDevice.store(1);
    // A rate other than the one asked still leaves the device open, but returns TDI_FPS_CHANGED.
    rate = d.m_pVidCap->fps();
    return rate != asked ? TDI_FPS_CHANGED : TDI_OK;
}

// TDI_NO_OBJECT when there is no capture object, TDI_NOT_FOUND before identification completes.
int CTavikDI::found_state(const DeviceData& d) const {
    if (d.m_pVidCap == nullptr) {
        log_.line("pVidCap is NULL.");
        return TDI_NO_OBJECT;
    }
    if (!d.m_bFindDevice) {
        log_.line("pData->m_bFindDevice is false.");
        return TDI_NOT_FOUND;
    }
    return TDI_OK;
}

int CTavikDI::stream_state(const DeviceData& d) const {
    if (const int rc = found_state(d); rc != TDI_OK) return rc;
    if (!d.m_bOpenDevice.load()) {
        log_.line("pData->m_bOpenDevice is false.");
        return TDI_NOT_OPENED;
    }
    return TDI_OK;
}

int CTavikDI::get_image(DEVSEL* device, uint8_t* buffer, int* byte_count, int* serial) {
    LogScope scope(log_, "CTavikDI::GetImage()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    DeviceData& d = data(i);
    if (const int rc = stream_state(d); rc != TDI_OK) return rc;
    const int mode = d.stream_mode.load();
    // Single frames only in single-stream modes. Depth-only takes the depth sizes, because the
    // colour pin carries depth frames.
    if (mode == kColorAndDepth) return TDI_NOT_SUPPORTED;
    if (buffer == nullptr || byte_count == nullptr || serial == nullptr) return TDI_NULL_POINTER;
    const int w = mode == kDepthOnly ? d.depth_width.load() : d.color_width.load();
    const int h = mode == kDepthOnly ? d.depth_height.load() : d.color_height.load();
    return d.m_pVidCap->copy_image(w, h, buffer, byte_count, serial);
}

int CTavikDI::get_2image(DEVSEL* device, uint8_t* color_buffer, uint8_t* depth_buffer,
                         int* color_byte_count, int* depth_byte_count, int* color_serial,
                         int* depth_serial) {
    LogScope scope(log_, "CTavikDI::Get2Image()");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    DeviceData& d = data(i);
    if (const int rc = stream_state(d); rc != TDI_OK) return rc;
    // Paired frames exist only when both pins were built.
    if (d.stream_mode.load() != kColorAndDepth) return TDI_NOT_SUPPORTED;
    if (color_buffer == nullptr || depth_buffer == nullptr || color_byte_count == nullptr ||
        depth_byte_count == nullptr || color_serial == nullptr || depth_serial == nullptr)
        return TDI_NULL_POINTER;
    const int rc = d.m_pVidCap->copy_pair(
        d.color_width.load(), d.color_height.load(), d.depth_width.load(), d.depth_height.load(),
        color_buffer, depth_buffer, color_byte_count, depth_byte_count, color_serial, depth_serial);
    if (rc != TDI_OK) log_.debug("CTavikDI::Get2Image() failed.\n");
    return rc;
}

int CTavikDI::close_device(DEVSEL* device) {
    log_.debug("CTavikDI::CloseDevice()\n");
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    LogScope scope(log_, "CTavikDI::CloseDevice()");
    // Closes without checking the open flag. close_locked logs when there is no capture object or
    // the device is not identified.
    close_locked(i);
    return TDI_OK;
}

int CTavikDI::get_resolution(DEVSEL* device, int* color_width, int* color_height, int* depth_width,
                             int* depth_height) {
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    DeviceData& d = data(i);
    // Only the open flag is checked, and a null output pointer is skipped.
    if (!d.m_bOpenDevice.load()) return TDI_NOT_OPENED;
    if (color_width != nullptr) *color_width = d.color_width.load();
    if (color_height != nullptr) *color_height = d.color_height.load();
    if (depth_width != nullptr) *depth_width = d.depth_width.load();
    if (depth_height != nullptr) *depth_height = d.depth_height.load();
    return TDI_OK;
}

int CTavikDI::register_frame_notice(DEVSEL* device, TDI_FrameNoticeCallback callback, void* user) {
    ReadLock lock(enumeration_mutex_);
    int i = 0;
    if (const int rc = select(device, i); rc != TDI_OK) return rc;
    DeviceData& d = data(i);
    if (d.m_pVidCap == nullptr) return TDI_NO_OBJECT;
    // The callback is registered whether or not the device is open.
    d.m_pVidCap->set_frame_notice_callback(callback, user);
    return TDI_OK;
}

} // namespace kovadi
