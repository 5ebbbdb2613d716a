/*
 * libZytacam_CAM: hand tracking with the stereo depth camera.
 *
 * A host initialises a camera slot (InitZytaCam, or InitZytaStereoCam for colour-only stereo
 * operation), adjusts settings, starts the camera (ZYTA_StartCam) and then, on each new-frame
 * message (or by polling ZYTA_IsNewFrame), reads images and detection results; it stops the
 * camera (ZYTA_StopCam) and releases everything (ExitZytaCam).
 *
 * All analysis uses a 320 x 240 grid (x right, y down), whatever the camera mode. Images are
 * device-independent bitmaps: a 40-byte BITMAPINFOHEADER and bottom-up pixels, 24-bit BGR or
 * 8-bit. Buffers the library hands out stay owned by the library; buffers a host passes at
 * init stay the host's.
 *
 * Functions without a slot argument act on the current slot: the one the last init call or
 * ZYTA_SwitchDevice chose. Every function is called from the host's thread.
 */
#ifndef ZYTACAM_ZYTACAM_H
#define ZYTACAM_ZYTACAM_H

#include <zyta/debug_window.h>
#include <zyta/export.h>
#include <zyta/platform_types.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Session -------------------------------------------------------------------------------
 * The device selector is slot * 10 + device index; -1 selects slot 0 and the first camera.
 * The init calls return 1 on success, 0 on failure (slot 2 or more, no camera, no colour
 * mode of the requested size). `message` is posted to `window` for every new frame:
 * wParam = the frame buffer (colour frame then depth frame), lParam = 1; lParam = 0 when the
 * camera stopped delivering (the frame thread then ends). Buffers 1..3 (each at least
 * 921640 bytes) may be null: the library then allocates its own.
 * Buffer 1: the view image; buffer 2: the header of the colour frame; buffer 3: the 8-bit
 * disparity map (0 no data, 1 rejected, 2..249 disparity). */
ZYTA_EXPORT int InitZytaCam(HWND window, UINT message, int device_selector, int frame_rate,
                            void* buffer1, void* buffer2, void* buffer3);
ZYTA_EXPORT int InitZytaStereoCam(HWND window, UINT message, int device_selector, int frame_rate,
                                  void* buffer1, int eye_width, int height, int format);
/* Releases the current slot and the tracking engines. A running camera is stopped first. */
ZYTA_EXPORT void ExitZytaCam(void);

/* Opens the streams and starts the frame thread: 1, or 0 after the "Open Device Failed!"
 * message box. */
ZYTA_EXPORT int ZYTA_StartCam(int slot);
/* Stops (pause true) or restarts the frame thread; the streams stay open. */
ZYTA_EXPORT void ZYTA_PauseCam(int slot, bool pause);
/* Stops the frame thread and closes the streams. */
ZYTA_EXPORT void ZYTA_StopCam(int slot);
/* Switches to another colour mode (restarting a running camera); unknown sizes are ignored. */
ZYTA_EXPORT void ZYTA_SetResolution(int slot, int width, int height);
/* Makes `slot` the current slot; returns it. */
ZYTA_EXPORT int ZYTA_SwitchDevice(int slot);
ZYTA_EXPORT int ZYTA_MaxSupportedDeivce(void); /* 2 */
ZYTA_EXPORT int GetBufferSize(void);           /* 1228800: one frame buffer */

/* Texts into the caller's buffer: version (19 bytes with the NUL), and for the current slot
 * the firmware version (up to 256 bytes), the serial number (up to 64) and the product id in
 * decimal; empty when the slot has no device. */
ZYTA_EXPORT void ZYTA_GetSDKVersion(char* out);
ZYTA_EXPORT void ZYTA_GetFWVersion(char* out);
ZYTA_EXPORT void ZYTA_GetSN(char* out);
ZYTA_EXPORT void ZYTA_GetPID(char* out);

/* Accepted for compatibility; no effect. */
ZYTA_EXPORT void ZYTA_SetImageMode(int a, int b, int c);
ZYTA_EXPORT void ZYTA_DoAdjust(void);
ZYTA_EXPORT void ZYTA_SetDetected(bool detected);
ZYTA_EXPORT void ZYTA_SetColorMode(bool color);

/* ---- Frames ---------------------------------------------------------------------------------- */
/* The slot's new-frame flag (0 or 1), cleared by the call. */
ZYTA_EXPORT int ZYTA_IsNewFrame(int slot);
/* Measured frame rate of the current slot (0 until 20 frames have arrived). */
ZYTA_EXPORT int ZYTA_GetFPS(void);
/* Non-zero: power saving (with nothing in view the tracker runs on every fourth frame). */
ZYTA_EXPORT void ZYTA_SetSavingMode(int mode);
ZYTA_EXPORT void ZYTA_SetAutoAdjust(bool on);

/* ---- Depth ------------------------------------------------------------------------------------
 */
/* Rereads ZD table `table_index` (0: 640-wide modes, 1: 320-wide) from the camera (the built-in
 * table when that fails) and copies its 256 distances (mm) to `out`; returns 1 for index 0. */
ZYTA_EXPORT int ZYTA_LoadZDTable(int* out, int table_index);
/* Depth window in millimetres. A far limit of exactly 3000 switches the tracker off. */
ZYTA_EXPORT void ZYTA_SetDepthRange(int near_mm, int far_mm);
ZYTA_EXPORT void ZYTA_EnableDepthLog(bool on);      /* three-frame depth smoothing */
ZYTA_EXPORT void ZYTA_LowTexture(bool on);          /* hole filling, background suppression */
ZYTA_EXPORT void ZYTA_EnableROIFilter(int mode);    /* 0 off; 1, 2: limit depth to the zoom area */
ZYTA_EXPORT void ZYTA_EnableCheckBlackout(bool on); /* dark-scene detection */
ZYTA_EXPORT void ZYTA_EnableGrayscale(bool on);     /* gray view image */

/* ---- View and zoom ----------------------------------------------------------------------------
 */
/* View area on the grid (null: 0, 0, 320, 240); kept inside the grid. */
ZYTA_EXPORT void ZYTA_SetViewArea(RECT* area);
/* Zoom in percent (a 320-wide camera takes at least 75; 0 keeps the zoom); returns it. */
ZYTA_EXPORT int ZYTA_SetZoom(int percent);
ZYTA_EXPORT void ZYTA_SetZoomArea(RECT* area);
ZYTA_EXPORT void ZYTA_GetZoomArea(RECT* area);
/* Grid point / rectangle to view coordinates, in place. */
ZYTA_EXPORT int ZYTA_ConvertPoint(POINT* point);
ZYTA_EXPORT int ZYTA_ConvertRect(RECT* rect);
ZYTA_EXPORT void ZYTA_SetUpSideDownMode(bool upside_down);
/* Default search region of the hand detection, grid coordinates (null: the whole grid). */
ZYTA_EXPORT void ZYTA_SetROI(RECT* region);

/* ---- Images -----------------------------------------------------------------------------------
 */
/* Copies image `kind` into `out` (header + pixels): 0 the colour frame header block, 1 and 3
 * the view image, 6 the disparity map, 7 the last colour frame, 8 the last depth frame; 2 and
 * 4 copy nothing. Writes the frame counter and the blackout state (1 = dark) when those
 * pointers are given, and clears the new-frame flag. Returns 1, or 0 when the camera is not
 * running or the kind is unknown. */
ZYTA_EXPORT int ZYTA_GetImage(BITMAPINFOHEADER* out, int kind, int* unused1, int* unused2,
                              int* unused3, int* frame_counter, int* unused4, int* blackout);
/* The detection image (blue byte of the colour frame, background and far pixels white unless
 * `unmasked`), 8-bit, grid layout. Null while fewer than 10 frames have arrived. */
ZYTA_EXPORT unsigned char* ZYTA_GetGrayImage(unsigned char* out, bool unmasked, RECT* region,
                                             unsigned char* depth_out, int static_limit);
/* The view as 24-bit bottom-up BGR (pixels with nothing near white when `mask`); with a
 * region, the region's pixels packed top-down. Null while fewer than 10 frames have arrived. */
ZYTA_EXPORT unsigned char* ZYTA_GetColorImage(unsigned char* out, bool mask, RECT* region);
/* Colour (24-bit) and disparity (8-bit) of the view; rejected pixels white when
 * `mask_rejected`. */
ZYTA_EXPORT unsigned char* ZYTA_GetColorDepthImage(unsigned char* color_out,
                                                   unsigned char* depth_out, bool mask_rejected,
                                                   RECT* region);
/* 24-bit, 3 bytes per pixel of the region (default the view), bottom-up: pixels with nothing
 * near light gray, others mode 0 colour or mode 1 a gray level of the distance. */
ZYTA_EXPORT void ZYTA_GetMaskedImage(unsigned char* out, int mode, RECT* region);
/* Debug drawing of the hand detection (null turns it off). */
ZYTA_EXPORT void ZYTA_SetDebugWnd(ZytaDebugWindow* window);

/* ---- Depth tracker ----------------------------------------------------------------------------
 * On slot 0, once the host has set a far limit other than 3000 mm (ZYTA_SetDepthRange), every
 * new frame runs the depth tracker: it finds the nearest object and follows it. Something
 * nearer than the near range (500 mm by default), covering more than 500 near grid pixels,
 * switches it to near mode (from the 200th frame on): up to two fingertip-like points are
 * followed as tracks, pushes (a quick downward move after holding still) are detected, and
 * swipes and circles are posted to a registered window (ZYTA_SetGestureCallback).
 *
 * Peak record: what ZYTA_GetPeakPos writes, 39 32-bit words (floats or ints as marked):
 *   0..2, 3..5    point 0 and point 1: image x, image y (float, grid pixels), depth (float, mm)
 *   6..8, 9..11   near mode: lateral, vertical, depth mm of the points' 6 mm cells (float)
 *   12, 13        hit counts (int)          14, 15  valid flags (int)
 *   16, 17        press levels (int, near mode: grow while a point is followed, up to 20)
 *   18, 19        tick (ms) at which each point was last seen, 0 = not seen (uint32)
 *   20..23, 24..27  rectangle of each point: the object rectangle in near mode, the point's box
 *                 in normal mode (left, top, right, bottom; int, grid pixels)
 *   28..31, 32..35  near mode: the points' cell boxes (int, mm)
 *   36, 37        near mode: luma of the points (int)
 *   38            1 when the record comes from near mode, else 0 (int)
 * While a push is under way the record is the push snapshot instead: words 0..5 where each
 * track's push started, 12, 13 push counters, 14, 15 push states (1 idle, 2 armed: holding
 * still, 3 ready: held for 300 ms, 4 pushed), 18, 19 ticks the pushes started (0 = none),
 * 20..27 the object rectangle and 28..35 the point boxes at the start. */

/* The tracker object (opaque; null before InitZytaCam). */
ZYTA_EXPORT void* ZYTA_GetTracker(void);
/* Copies the peak record (or the push snapshot) into `out` (39 words; may be null).
 * Returns 0 when nothing is tracked (always while the far limit is 3000), 1, or 2 when two
 * established points are tracked. A push in state 4 is handed out once, then reads as 1. */
ZYTA_EXPORT int ZYTA_GetPeakPos(float* out);
/* Sets the tracker's scale to 4 (the small image is then 80 x 60). */
ZYTA_EXPORT void ZYTA_SetScale(void);
/* Near mode on or off (on by default); a change leaves near mode. */
ZYTA_EXPORT void ZYTA_SetEnableNear(bool on);
/* Near range in millimetres (1..4999; other values are ignored). */
ZYTA_EXPORT void ZYTA_SetNearRange(int mm);
/* 1 while the current slot is in near mode. */
ZYTA_EXPORT int ZYTA_IsNearObject(void);
/* The tracker's small image: the object's disparities at scale 4, `*width` x `*height` bytes
 * (80 x 60), rows top-down. The buffer stays the library's and keeps its content until the
 * next call. Null before InitZytaCam. */
ZYTA_EXPORT unsigned char* ZYTA_GetSmallImage(int* width, int* height);

/* ---- Gestures ---------------------------------------------------------------------------------
 * A registered window receives each gesture whose bit is in its mask as a posted message:
 * wParam = repeat count (1, 2, ... while the same kind of gesture follows within 1600 ms),
 * lParam = the gesture's bit. Directions are image directions as the camera sees them. */
#define ZYTA_GESTURE_SWIPE_TO_RIGHT 0x01 /* code 2: toward larger image x */
#define ZYTA_GESTURE_SWIPE_TO_LEFT 0x02  /* code 3: toward smaller image x */
#define ZYTA_GESTURE_SWIPE_UP 0x04       /* code 4: toward smaller image y */
#define ZYTA_GESTURE_SWIPE_DOWN 0x08     /* code 5: toward larger image y */
#define ZYTA_GESTURE_CIRCLE_CW 0x40      /* code -1: clockwise in the image */
#define ZYTA_GESTURE_CIRCLE_CCW 0x80     /* code 1: counter-clockwise in the image */
#define ZYTA_GESTURE_SIDE_IN_RIGHT 0x400 /* hand detection: came back in at the right */
#define ZYTA_GESTURE_SIDE_IN_LEFT 0x800  /* ... at the left */
#define ZYTA_GESTURE_SIDE_IN_TOP 0x1000  /* ... at the top */

/* Registers the window for the tracker's and the hand detection's gestures. A different window
 * or mask replaces the registration; a null window stops all gesture messages. */
ZYTA_EXPORT void ZYTA_SetGestureCallback(HWND window, UINT message, int mask);
/* Registers the hand detection's window for side-in gestures (the same window and message as
 * its other gestures, with its own mask). */
ZYTA_EXPORT void ZYTA_SetSideInGestureCallback(HWND window, UINT message, int mask);
/* Side-in gestures on or off (on by default). */
ZYTA_EXPORT void ZYTA_SetSideInMode(bool on);
/* Tracker gestures on (non-zero, the default) or off. */
ZYTA_EXPORT void ZYTA_SetEnableGesture(int enable);
/* The last tracker gesture code (2..5, -1, 1) not yet posted to a registered window; 0 for
 * none or while gestures are off. */
ZYTA_EXPORT int ZYTA_GetGesture(void);

/* ---- Tracker objects --------------------------------------------------------------------------
 */
/* Copies the tracked object's rectangle (grid pixels) into `out`, at most `max_count` of them
 * (all for max_count <= 0); returns how many (0 or 1). */
ZYTA_EXPORT int ZYTA_GetObject(RECT* out, int max_count);
/* The tracker's region of interest: where its tracked points have been lately (grid pixels);
 * the whole grid outside near mode. */
ZYTA_EXPORT void ZYTA_GetObjectROI(RECT* out);

/* One point of the object trace: image x, y (grid pixels) and depth (mm). */
typedef struct ZytaTracePoint {
    float x, y, z;
} ZytaTracePoint;

/* The caller's growable array for ZYTA_LoadObjectTrace. The host embeds it as the first member
 * of its own array object; the library calls `resize` once, on the caller's thread, with the
 * number of points it is about to copy, and writes them to the storage `resize` returns (room
 * for at least `count` points, owned by the host; null when it cannot grow). */
typedef struct ZytaTraceArray ZytaTraceArray;
struct ZytaTraceArray {
    ZytaTracePoint* (*resize)(ZytaTraceArray* self, int count);
};

/* Resizes the caller's array to the trace of the tracker's last gesture classification
 * (newest point first, at most 32) and copies the trace into it. Returns the number of points
 * (0 when `resize` returned null); with a null array, only the number. */
ZYTA_EXPORT int ZYTA_LoadObjectTrace(ZytaTraceArray* trace);

/* ---- Hand detection ---------------------------------------------------------------------------
 * On each new frame a host calls ZYTA_DoHandDetect: it plans where to look (around the tracked
 * hands, the depth tracker's peaks, or the default search region of ZYTA_SetROI) and starts a
 * detection pass on a worker thread; a call while a pass runs skips the frame. The host reads
 * the result later with ZYTA_GetHandObjects. Coordinates are pixels of the 320 x 240 detection
 * image (the zoomed view), depths millimetres, times millisecond ticks. */

/* One tracked hand: 27 32-bit fields (108 bytes); ZYTA_GetHandObjects writes two. */
typedef struct ZytaHandObject {
    RECT rect;           /* right and bottom exclusive */
    RECT region;         /* search region of the last pass, or the extent of the smoothed centres */
    int32_t valid;       /* 1 when present in the latest pass */
    int32_t hits;        /* consecutive passes that found the hand */
    int32_t centre_x;
    int32_t centre_y;    /* open hands: two thirds down the rectangle */
    int32_t depth;       /* mm */
    uint32_t last_seen;  /* tick of the last pass that found or carried the hand; 0 = none */
    uint32_t first_seen; /* tick at which the track began */
    int32_t reserved;
    int32_t type;        /* 1 closed, 0 open */
    int32_t mode;        /* 1 found by a cascade, 2 carried over from the last pass, 0 not updated */
    int32_t flags;       /* 0x01 moving +x, 0x02 -x, 0x04 +y, 0x08 -y, 0x20 jump */
    int32_t moves;       /* passes in which the centre moved more than a pixel */
    int32_t dx, dy;      /* centre change against the previous pass */
    RECT extent;         /* centres of the last 200 ms */
    int32_t variant;     /* image variant the hand was last found on (0..10) */
} ZytaHandObject;

ZYTA_EXPORT void ZYTA_DoHandDetect(void);
/* Copies the two hands (2 x 108 bytes) to `out`: each hand's centre and depth averaged over
 * its last few passes. All zero until the first pass found a hand. */
ZYTA_EXPORT void ZYTA_GetHandObjects(void* out);
/* 1 while a hand was accepted within the last 1600 ms; otherwise 0 (and the hand is forgotten
 * until a new one is accepted). */
ZYTA_EXPORT int ZYTA_IsHandDetected(void);
/* Where a side-in gesture is under way: 3 right edge (of the mirrored view), 2 left, 1 top,
 * 0 none (or while two hands are present). */
ZYTA_EXPORT int ZYTA_GetSideInState(void);
/* 1: hand depths from the upper half of the hand; above 9: closed hands searched with smaller
 * windows; 10: a closed hand seen more than 8 times is not taken again. 0 by default. */
ZYTA_EXPORT void ZYTA_SetHandMode(int mode);
/* Low byte non-zero (the default): look for a second hand. */
ZYTA_EXPORT void ZYTA_Set2HandMode(int mode);
/* Motion sensitivity of following a hand without a search: 0 (default), 1, 2 (depth-aware). */
ZYTA_EXPORT void ZYTA_SetSensitivity(int value);

/* Sample saving (training material): non-zero low byte on. While on, each confirmed hand is
 * saved as "pos_TYPE.bmp" and a hand found in one pass and missed in the next as the pair
 * "posTYPE_TICK_0_WIDTH.bmp" (the frame it was last confirmed in) and
 * "posTYPE_TICK_1_MIN_MAX.bmp" (the frame it was missed in): 320 x 240 24-bit bitmaps of the
 * detection view, upright and mirrored, the hand's rectangle outlined in red. The value
 * "_SAVE_FP" under "Software\Brivane\karsk" turns it on at initialisation. */
ZYTA_EXPORT void ZYTA_EnableSavePositive(int value);
/* The folder samples are written to (null or empty: the current folder). */
ZYTA_EXPORT void ZYTA_SetDataPath(const wchar_t* path);

/* ---- Face detection ---------------------------------------------------------------------------
 * The same machinery for one face: ZYTA_DoFaceDetect once per frame, then the face as the
 * first of two ZytaHandObject records (its depth from the disparity map). */
ZYTA_EXPORT void ZYTA_DoFaceDetect(void);
ZYTA_EXPORT void ZYTA_GetFaceObjects(void* out);
/* 1 while a face is tracked. */
ZYTA_EXPORT int ZYTA_IsFaceDetected(void);

/* ---- Camera plug detection --------------------------------------------------------------------
 */
ZYTA_EXPORT int ZYTA_IsCameraConnected(void);
/* With a window or a message: watch for a camera and post (window, message, 11, 0) once one is
 * plugged in. With both zero: stop watching. */
ZYTA_EXPORT void ZYTA_SetCameraDetectionCallback(HWND window, UINT message);

#ifdef __cplusplus
}
#endif

#endif /* ZYTACAM_ZYTACAM_H */
