// Every device export called wrongly: a null handle or DEVSEL, short or odd buffer lengths,
// numbers out of range, calls in the wrong state and after the release. Each row expects the
// export's documented failure code, and the caller's buffer sits inside guard margins that
// must stay intact; a call that fails must leave the buffer itself untouched too.
#include "../support/guarded_buffer.h"
#include "emulator_fixture.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace kovadi::testing {
namespace {

using zyta::testing::GuardedBuffer;

// The session a row's call runs in.
enum class State {
    kNoSession,  // a null handle, as before TavikDI_Init and after TavikDI_Release
    kReleased,   // the handle TavikDI_Release nulled
    kNoCamera,   // a session on a machine without video input devices
    kIdentified, // one camera, listed and identified, streams closed
    kStreaming,  // the same camera with its colour and depth streams open
};

constexpr int kColorBytes = 640 * 480 * 3; // RGB output
constexpr int kDepthBytes = 320 * 480 * 2;

using zyta::testing::as;
using zyta::testing::Buffers;
using zyta::testing::bytes;
using Call = std::function<int(void* h, DEVSEL* d, Buffers& b)>;

struct Row {
    const char* name;
    State state;
    std::vector<std::size_t> buffers; // byte sizes of the caller's buffers b[0], b[1], ...
    // The exact return value to match. Success rows can expect a count instead, such as 0 or 257.
    int expected;
    // The call receives the session handle, a pointer to the fixture's DEVSEL for device 0, and
    // the guarded buffers built from `buffers`.
    Call call;
    int set_on_failure = -1; // a buffer the export writes even when it fails (a length out)
};

// Lets gtest print a row by its name instead of dumping the bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Views guarded buffer i as an int out-parameter.
int* out_int(Buffers& b, std::size_t i) {
    return as<int>(b, i);
}

// The fixture's configuration has a single camera, so index 1 already names no device. INT_MIN and
// INT_MAX test the extreme values.
const DEVSEL kSecond{1}, kNegative{-1}, kLowest{INT_MIN}, kHighest{INT_MAX};
// Returns by value, so each call gets a local DEVSEL it can take the address of, and the const
// constants are left alone.
DEVSEL copy_of(const DEVSEL& d) {
    return d;
}

// A device function called with a null DEVSEL.
Row null_devsel(const char* name, std::vector<std::size_t> sizes, Call call) {
    // The session is in the identified state with a valid handle, so the only fault is the DEVSEL.
    // The wrapper ignores the fixture's DEVSEL and passes nullptr in its place.
    return {name, State::kIdentified, std::move(sizes), TDI_NULL_POINTER,
            [call](void* h, DEVSEL*, Buffers& b) { return call(h, nullptr, b); }};
}

// Null handle rows: every device export, one buffer of the size it would write.
std::vector<Row> null_handle_rows(State state) {
    // These rows are built once for kNoSession and once for kReleased. In both states h is null
    // when the call is made, so every export must return TDI_NO_OBJECT and leave all its buffers
    // untouched.
    return {
        {"GetDeviceNumber",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL*, Buffers&) { return TavikDI_GetDeviceNumber(h); }},
        {"GetDeviceInfo",
         state,
         {sizeof(CAMINFO)},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetDeviceInfo(h, d, as<CAMINFO>(b, 0));
         }},
        {"FindDevice",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL*, Buffers&) { return TavikDI_FindDevice(h); }},
        {"RefreshDevice",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL*, Buffers&) { return TavikDI_RefreshDevice(h); }},
        {"GetPidVid",
         state,
         {2, 2},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Two 2-byte buffers receive the PID and the VID.
             return TavikDI_GetPidVid(h, d, as<uint16_t>(b, 0), as<uint16_t>(b, 1));
         }},
        {"GetDeviceResolutionList",
         state,
         {4 * sizeof(ResolutionEntry), 4 * sizeof(ResolutionEntry)},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Each list is allowed 4 entries, and each buffer is sized to hold exactly 4.
             return TavikDI_GetDeviceResolutionList(h, d, 4, as<ResolutionEntry>(b, 0), 4,
                                                    as<ResolutionEntry>(b, 1));
         }},
        {"OpenDevice2",
         state,
         {sizeof(int)},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             // b[0] is the int pointer passed in the same position as the fps value that the
             // streaming setup passes.
             return TavikDI_OpenDevice2(h, d, 640, 480, false, 320, 480, true, nullptr,
                                        out_int(b, 0), 0);
         }},
        {"GetImage",
         state,
         {kColorBytes, sizeof(int), sizeof(int)},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetImage(h, d, bytes(b, 0), out_int(b, 1), out_int(b, 2));
         }},
        {"Get2Image",
         state,
         {kColorBytes, kDepthBytes, 4, 4, 4, 4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             // In order: the colour image, the depth image, then four ints. The allocation test
             // passes these as colour bytes, depth bytes, colour serial and depth serial.
             return TavikDI_Get2Image(h, d, bytes(b, 0), bytes(b, 1), out_int(b, 2), out_int(b, 3),
                                      out_int(b, 4), out_int(b, 5));
         }},
        {"CloseDevice",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers&) { return TavikDI_CloseDevice(h, d); }},
        {"GetResolution",
         state,
         {4, 4, 4, 4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetResolution_ColorAndDepth(h, d, out_int(b, 0), out_int(b, 1),
                                                        out_int(b, 2), out_int(b, 3));
         }},
        {"RegisterFrameNotice",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers&) {
             return TavikDI_RegisterFrameNoticeCBFun(h, d, nullptr, nullptr);
         }},
        {"GetZDTable",
         state,
         {512, 4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             // A full 512-byte table buffer, with its length written to b[1] and table index 1.
             return TavikDI_GetZDTable(h, d, bytes(b, 0), 512, out_int(b, 1), 1);
         }},
        {"GetFwVersion",
         state,
         {256, 4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetFwVersion(h, d, as<char>(b, 0), 256, out_int(b, 1));
         }},
        {"GetSerialNumber",
         state,
         {64, 4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetSerialNumber(h, d, bytes(b, 0), 64, out_int(b, 1));
         }},
        {"ReadFlashData",
         state,
         {1024, 4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Reads flash file 1 into a 1024-byte buffer, with the length written to b[1].
             return TavikDI_ReadFlashData(h, d, 1, bytes(b, 0), 1024, out_int(b, 1));
         }},
        {"SetFWRegister",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers&) { return TavikDI_SetFWRegister(h, d, 0xF0, 1, 0x11); }},
        {"GetFWRegister",
         state,
         {4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetFWRegister(h, d, 0xF0, out_int(b, 0), 0x11);
         }},
        {"GetHWRegister",
         state,
         {4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetHWRegister(h, d, 0xF014, out_int(b, 0), 0x02);
         }},
        {"SetHWRegister",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers&) { return TavikDI_SetHWRegister(h, d, 0x1234, 1, 0x02); }},
        {"GetSensorRegister",
         state,
         {4},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetSensorRegister(h, d, 0x48, 0x3012, out_int(b, 0), 0x22, 1);
         }},
        {"SetSensorRegister",
         state,
         {},
         TDI_NO_OBJECT,
         [](void* h, DEVSEL* d, Buffers&) {
             return TavikDI_SetSensorRegister(h, d, 0x48, 0x3012, 1, 0x22, 1);
         }},
    };
}

// Rows run on a session with one camera listed and its streams closed, so each failure comes from
// the arguments rather than from the session's state.
std::vector<Row> identified_rows() {
    const State s = State::kIdentified;
    return {
        // A null DEVSEL, for every device function that writes somewhere.
        null_devsel("GetDeviceInfoNullDevsel", {sizeof(CAMINFO)},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetDeviceInfo(h, d, as<CAMINFO>(b, 0));
                    }),
        null_devsel("GetPidVidNullDevsel", {2, 2},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetPidVid(h, d, as<uint16_t>(b, 0), as<uint16_t>(b, 1));
                    }),
        null_devsel("GetZDTableNullDevsel", {512, 4},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetZDTable(h, d, bytes(b, 0), 512, out_int(b, 1), 1);
                    }),
        null_devsel("GetFwVersionNullDevsel", {256, 4},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetFwVersion(h, d, as<char>(b, 0), 256, out_int(b, 1));
                    }),
        null_devsel("GetSerialNumberNullDevsel", {64, 4},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetSerialNumber(h, d, bytes(b, 0), 64, out_int(b, 1));
                    }),
        null_devsel("OpenDevice2NullDevsel", {4},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_OpenDevice2(h, d, 640, 480, false, 320, 480, true, nullptr,
                                                   out_int(b, 0), 0);
                    }),
        null_devsel("CloseDeviceNullDevsel", {},
                    [](void* h, DEVSEL* d, Buffers&) { return TavikDI_CloseDevice(h, d); }),
        null_devsel("GetSensorRegisterNullDevsel", {4},
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetSensorRegister(h, d, 0x48, 0x3012, out_int(b, 0), 0x22,
                                                         1);
                    }),

        // DEVSEL indexes naming no camera.
        {"DevselSecond",
         s,
         {sizeof(CAMINFO)},
         TDI_DEVICE_INDEX,
         [](void* h, DEVSEL*, Buffers& b) {
             // Each row copies a different out-of-range index into a local DEVSEL and uses a
             // different export, so the index check is covered across several of them.
             DEVSEL d = copy_of(kSecond);
             return TavikDI_GetDeviceInfo(h, &d, as<CAMINFO>(b, 0));
         }},
        {"DevselNegative",
         s,
         {512, 4},
         TDI_DEVICE_INDEX,
         [](void* h, DEVSEL*, Buffers& b) {
             DEVSEL d = copy_of(kNegative);
             return TavikDI_GetZDTable(h, &d, bytes(b, 0), 512, out_int(b, 1), 1);
         }},
        {"DevselLowest",
         s,
         {kColorBytes, 4, 4},
         TDI_DEVICE_INDEX,
         [](void* h, DEVSEL*, Buffers& b) {
             DEVSEL d = copy_of(kLowest);
             return TavikDI_GetImage(h, &d, bytes(b, 0), out_int(b, 1), out_int(b, 2));
         }},
        {"DevselHighest",
         s,
         {4},
         TDI_DEVICE_INDEX,
         [](void* h, DEVSEL*, Buffers& b) {
             DEVSEL d = copy_of(kHighest);
             return TavikDI_GetFWRegister(h, &d, 0xF0, out_int(b, 0), 0x11);
         }},

        // Null out-pointers.
        {"GetDeviceInfoNullInfo",
         s,
         {},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers&) { return TavikDI_GetDeviceInfo(h, d, nullptr); }},
        {"GetZDTableNullBuffer",
         s,
         {4},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             // A null data buffer with a valid length pointer. The next row does the reverse.
             return TavikDI_GetZDTable(h, d, nullptr, 512, out_int(b, 0), 1);
         }},
        {"GetZDTableNullLength",
         s,
         {512},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetZDTable(h, d, bytes(b, 0), 512, nullptr, 1);
         }},
        {"GetFwVersionNullBuffer",
         s,
         {4},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetFwVersion(h, d, nullptr, 256, out_int(b, 0));
         }},
        {"GetFwVersionNullLength",
         s,
         {256},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetFwVersion(h, d, as<char>(b, 0), 256, nullptr);
         }},
        {"GetSerialNumberNullLength",
         s,
         {64},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetSerialNumber(h, d, bytes(b, 0), 64, nullptr);
         }},
        {"ReadFlashDataNullBuffer",
         s,
         {4},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             // A null buffer with a claimed length of 64 must fail on the null check, not on the
             // length.
             return TavikDI_ReadFlashData(h, d, 1, nullptr, 64, out_int(b, 0));
         }},
        {"GetHWRegisterNullValue",
         s,
         {},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers&) {
             return TavikDI_GetHWRegister(h, d, 0xF014, nullptr, 0x02);
         }},

        // Buffer lengths: the ZD table takes exactly 512 bytes; the others need room for what
        // they copy. The buffer handed is as long as the length claims (or 512 for the table).
        {"GetZDTableLength511",
         s,
         {512, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             // One byte short of the exact 512 the table requires.
             return TavikDI_GetZDTable(h, d, bytes(b, 0), 511, out_int(b, 1), 1);
         }},
        {"GetZDTableLengthNegative",
         s,
         {512, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             // INT_MIN as the length must not be treated as a huge unsigned size.
             return TavikDI_GetZDTable(h, d, bytes(b, 0), INT_MIN, out_int(b, 1), 1);
         }},
        {"GetFwVersionLength0",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Where the claimed length is zero or negative, the buffer given is still one byte
             // long.
             return TavikDI_GetFwVersion(h, d, as<char>(b, 0), 0, out_int(b, 1));
         }},
        {"GetFwVersionLength3",
         s,
         {3, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             // A claimed length of 3, backed by exactly three bytes, is rejected as too short.
             return TavikDI_GetFwVersion(h, d, as<char>(b, 0), 3, out_int(b, 1));
         }},
        {"GetFwVersionLengthNegative",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetFwVersion(h, d, as<char>(b, 0), -1, out_int(b, 1));
         }},
        {"GetSerialNumberLength1",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetSerialNumber(h, d, bytes(b, 0), 1, out_int(b, 1));
         }},
        {"GetSerialNumberLengthNegative",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetSerialNumber(h, d, bytes(b, 0), INT_MIN, out_int(b, 1));
         }},
        {"ReadFlashDataLength0",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_ReadFlashData(h, d, 1, bytes(b, 0), 0, out_int(b, 1));
         }},
        {"ReadFlashDataLengthNegative",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_ReadFlashData(h, d, 1, bytes(b, 0), -64, out_int(b, 1));
         }},
        {"ReadFlashDataLengthAboveAFile",
         s,
         {1, 4},
         TDI_BUFFER_LENGTH,
         [](void* h, DEVSEL* d, Buffers& b) {
             // 0x10001 is one more than 0x10000.
             return TavikDI_ReadFlashData(h, d, 1, bytes(b, 0), 0x10001, out_int(b, 1));
         }},
        {"GetResolutionListNegativeCapacity",
         s,
         {sizeof(ResolutionEntry), sizeof(ResolutionEntry)},
         0,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Negative capacities are not an error: the call returns 0 and writes no entries.
             return TavikDI_GetDeviceResolutionList(h, d, -5, as<ResolutionEntry>(b, 0), INT_MIN,
                                                    as<ResolutionEntry>(b, 1));
         }},
        {"GetResolutionListOneEntryEach",
         s,
         {sizeof(ResolutionEntry), sizeof(ResolutionEntry)},
         1 * 256 + 1,
         [](void* h, DEVSEL* d, Buffers& b) {
             // With one entry allowed in each list, the expected result is written as 1 * 256 + 1,
             // that is 257, and each single-entry buffer must stay within its guards.
             return TavikDI_GetDeviceResolutionList(h, d, 1, as<ResolutionEntry>(b, 0), 1,
                                                    as<ResolutionEntry>(b, 1));
         }},
        {"GetResolutionListNullListsHugeCapacity",
         s,
         {},
         0,
         [](void* h, DEVSEL* d, Buffers&) {
             // Null lists combined with the largest capacity return 0 without writing anything.
             return TavikDI_GetDeviceResolutionList(h, d, INT_MAX, nullptr, INT_MAX, nullptr);
         }},

        // Numbers out of range: file ids, table indexes, stream sizes.
        {"GetZDTableIndexNegative",
         s,
         {512, 4},
         TDI_READ_FLASH_FAILED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // The out-of-range table index fails, but set_on_failure lets b[1], the length out,
             // be written anyway. b[0] must still be untouched.
             return TavikDI_GetZDTable(h, d, bytes(b, 0), 512, out_int(b, 1), -1);
         },
         1},
        {"GetZDTableIndexHighest",
         s,
         {512, 4},
         TDI_READ_FLASH_FAILED,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetZDTable(h, d, bytes(b, 0), 512, out_int(b, 1), INT_MAX);
         },
         1},
        {"ReadFlashDataFileNegative",
         s,
         {64, 4},
         TDI_READ_FLASH_FAILED,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_ReadFlashData(h, d, -1, bytes(b, 0), 64, out_int(b, 1));
         }},
        {"ReadFlashDataFileAbove255",
         s,
         {64, 4},
         TDI_READ_FLASH_FAILED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // 257 is past the highest file id, 255.
             return TavikDI_ReadFlashData(h, d, 256 + 1, bytes(b, 0), 64, out_int(b, 1));
         }},
        {"OpenDevice2NoSize",
         s,
         {4},
         TDI_NOT_SUPPORTED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // A zero colour size and a negative depth size ask for no usable stream, which is
             // TDI_NOT_SUPPORTED rather than an open failure.
             return TavikDI_OpenDevice2(h, d, 0, 0, false, -1, -1, true, nullptr, out_int(b, 0), 0);
         }},
        {"OpenDevice2SizeNoModeOffers",
         s,
         {4},
         TDI_OPEN_FAILED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Well-formed sizes that no offered mode matches give TDI_OPEN_FAILED instead.
             return TavikDI_OpenDevice2(h, d, INT_MAX, INT_MAX, false, INT_MAX, INT_MAX, true,
                                        nullptr, out_int(b, 0), 0);
         }},

        // Frames and sizes before the streams are open.
        {"GetImageNotOpen",
         s,
         {kColorBytes, 4, 4},
         TDI_NOT_OPENED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // The camera is identified but its streams are not opened, so every frame or size
             // query returns TDI_NOT_OPENED.
             return TavikDI_GetImage(h, d, bytes(b, 0), out_int(b, 1), out_int(b, 2));
         }},
        {"Get2ImageNotOpen",
         s,
         {kColorBytes, kDepthBytes, 4, 4, 4, 4},
         TDI_NOT_OPENED,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_Get2Image(h, d, bytes(b, 0), bytes(b, 1), out_int(b, 2), out_int(b, 3),
                                      out_int(b, 4), out_int(b, 5));
         }},
        {"GetResolutionNotOpen",
         s,
         {4, 4, 4, 4},
         TDI_NOT_OPENED,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_GetResolution_ColorAndDepth(h, d, out_int(b, 0), out_int(b, 1),
                                                        out_int(b, 2), out_int(b, 3));
         }},

        // Exports kept for compatibility touch nothing, whatever they are handed.
        {"UnsupportedGetUserData",
         s,
         {64, 4},
         TDI_NOT_SUPPORTED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Even extreme or invalid arguments get TDI_NOT_SUPPORTED and leave the buffers
             // untouched.
             return TavikDI_GetUserData(h, d, bytes(b, 0), INT_MAX, out_int(b, 1), -1);
         }},
        {"UnsupportedReadGyro",
         s,
         {4, 4, 4},
         TDI_NOT_SUPPORTED,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_ReadGyro(h, d, out_int(b, 0), out_int(b, 1), out_int(b, 2));
         }},
    };
}

// Rows run after colour and depth have both been opened at 640 x 480 and 320 x 480.
std::vector<Row> streaming_rows() {
    const State s = State::kStreaming;
    return {
        {"GetImageOnTwoStreams",
         s,
         {kColorBytes, 4, 4},
         TDI_NOT_SUPPORTED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // With both streams open, the single-image call is refused and only Get2Image
             // delivers frames.
             return TavikDI_GetImage(h, d, bytes(b, 0), out_int(b, 1), out_int(b, 2));
         }},
        {"Get2ImageNullDepthBuffer",
         s,
         {kColorBytes, 4, 4, 4, 4},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             // Without the depth buffer, b[1] to b[4] are the four int outputs.
             return TavikDI_Get2Image(h, d, bytes(b, 0), nullptr, out_int(b, 1), out_int(b, 2),
                                      out_int(b, 3), out_int(b, 4));
         }},
        {"Get2ImageNullSerial",
         s,
         {kColorBytes, kDepthBytes, 4, 4, 4},
         TDI_NULL_POINTER,
         [](void* h, DEVSEL* d, Buffers& b) {
             return TavikDI_Get2Image(h, d, bytes(b, 0), bytes(b, 1), out_int(b, 2), out_int(b, 3),
                                      out_int(b, 4), nullptr);
         }},
        // The frames fill their buffers exactly: nothing past a frame's own bytes.
        {"Get2ImageExactBuffers",
         s,
         {kColorBytes, kDepthBytes, 4, 4, 4, 4},
         TDI_OK,
         [](void* h, DEVSEL* d, Buffers& b) {
             // rc starts as TDI_NO_IMAGE_PAIR, so if no call runs the row fails with that code.
             // The predicate returns true as soon as a call gives any other result.
             int rc = TDI_NO_IMAGE_PAIR;
             eventually([&] {
                 rc = TavikDI_Get2Image(h, d, bytes(b, 0), bytes(b, 1), out_int(b, 2),
                                        out_int(b, 3), out_int(b, 4), out_int(b, 5));
                 return rc != TDI_NO_IMAGE_PAIR;
             });
             return rc;
         }},
        {"OpenDevice2AgainWithNoSize",
         s,
         {4},
         TDI_NOT_SUPPORTED,
         [](void* h, DEVSEL* d, Buffers& b) {
             // A negative colour width with a zero depth width is refused as not supported, even
             // on a device that is already streaming.
             return TavikDI_OpenDevice2(h, d, -640, 480, false, 0, 480, true, nullptr,
                                        out_int(b, 0), 0);
         }},
    };
}

std::vector<Row> all_rows() {
    std::vector<Row> rows;
    // The same null-handle rows are added for both states; state_name keeps their test names
    // distinct.
    for (State s : {State::kNoSession, State::kReleased})
        for (Row& r : null_handle_rows(s)) rows.push_back(std::move(r));
    // Init must reject a null pointer for the handle it would fill in.
    rows.push_back({"InitNullHandlePointer",
                    State::kNoSession,
                    {},
                    TDI_NULL_POINTER,
                    [](void*, DEVSEL*, Buffers&) { return TavikDI_Init(nullptr, 1); }});
    // The handle is valid but there is no camera, so device calls report TDI_NO_OBJECT, the same
    // code as a null handle.
    rows.push_back({"NoCameraGetZDTable",
                    State::kNoCamera,
                    {512, 4},
                    TDI_NO_OBJECT,
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_GetZDTable(h, d, bytes(b, 0), 512, out_int(b, 1), 1);
                    }});
    rows.push_back({"NoCameraGet2Image",
                    State::kNoCamera,
                    {kColorBytes, kDepthBytes, 4, 4, 4, 4},
                    TDI_NO_OBJECT,
                    [](void* h, DEVSEL* d, Buffers& b) {
                        return TavikDI_Get2Image(h, d, bytes(b, 0), bytes(b, 1), out_int(b, 2),
                                                 out_int(b, 3), out_int(b, 4), out_int(b, 5));
                    }});
    for (Row& r : identified_rows()) rows.push_back(std::move(r));
    for (Row& r : streaming_rows()) rows.push_back(std::move(r));
    return rows;
}

// Supplies the prefix of each test name, so a row such as GetImage appears as NullHandle_GetImage
// and Released_GetImage.
std::string state_name(State s) {
    switch (s) {
    case State::kNoSession:
        return "NullHandle";
    case State::kReleased:
        return "Released";
    case State::kNoCamera:
        return "NoCamera";
    case State::kIdentified:
        return "Identified";
    case State::kStreaming:
        return "Streaming";
    }
    // The switch covers every State, so this line is reached only for a value outside the enum.
    return "";
}

class KovadiBadInput : public EmulatedCameras, public ::testing::WithParamInterface<Row> {};

TEST_P(KovadiBadInput, FailsWithItsCodeAndWritesNothingOutside) {
    const Row& row = GetParam();
    void* h = nullptr;
    // An empty device list makes Init report 0 devices; the other states with a session expect
    // exactly 1.
    if (row.state == State::kNoCamera) {
        use(R"({"devices": []})");
        ASSERT_EQ(TavikDI_Init(&h, 0), 0);
    } else if (row.state != State::kNoSession) {
        use(one_camera(R"("fps": 240)"));
        ASSERT_EQ(TavikDI_Init(&h, 0), 1);
    }
    // After release, h is null as in kNoSession, but a session has existed and been torn down.
    if (row.state == State::kReleased) {
        TavikDI_Release(&h);
        ASSERT_EQ(h, nullptr);
    }
    // The row always receives a valid pointer to device 0, so the null-handle rows test only the
    // handle.
    DEVSEL first{0};
    if (row.state == State::kStreaming) {
        int fps = 240;
        ASSERT_EQ(TavikDI_OpenDevice2(h, &first, 640, 480, false, 320, 480, true, nullptr, &fps, 0),
                  TDI_OK);
    }

    Buffers buffers;
    // Each row gets freshly guarded buffers of its listed sizes, in order.
    for (std::size_t bytes : row.buffers) buffers.emplace_back(bytes);
    EXPECT_EQ(row.call(h, &first, buffers), row.expected);
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        // overrun() returns an empty string while the guard margins on both sides are intact. This
        // holds for every row, whether the call succeeds or fails.
        EXPECT_EQ(buffers[i].overrun(), "") << "buffer " << i;
        // The untouched check applies only to failures. TDI_BUFFER_LENGTH rows are exempt, and so
        // is the one buffer a row marks as written on failure. Rows that expect zero or a positive
        // result are not checked.
        if (row.expected < 0 && row.expected != TDI_BUFFER_LENGTH &&
            static_cast<int>(i) != row.set_on_failure) {
            EXPECT_TRUE(buffers[i].untouched()) << "buffer " << i << " written on failure";
        }
    }
    // The session stays usable after the bad call, and releases cleanly.
    if (h != nullptr) {
        // A session with no camera has no device 0 to query.
        if (row.state != State::kNoCamera) {
            CAMINFO info{};
            EXPECT_EQ(TavikDI_GetDeviceInfo(h, &first, &info), TDI_OK);
        }
        // The result is ignored because the row may or may not have left streams open.
        TavikDI_CloseDevice(h, &first);
        TavikDI_Release(&h);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, KovadiBadInput, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Test names must be unique. Row names repeat only across the two
                             // null-handle states, and the state prefix keeps those distinct.
                             return state_name(info.param.state) + "_" + info.param.name;
                         });

} // namespace
} // namespace kovadi::testing
