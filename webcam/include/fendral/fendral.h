/*
 * libFendralDLL: hand detection in colour frames that the host captures itself (a webcam).
 *
 * A host initialises the library (InitOpenCV), adjusts settings, and then hands each captured
 * frame to DetectionIdle, which takes it in and starts a detection pass on a worker thread;
 * it reads the hands with GetTargetObj or WEBCAM_GetHandObjects and IsDetected, and shuts the
 * library down with ExitOpenCV. Every function is called from the host's thread.
 *
 * Frames are packed device-independent bitmaps: a 40-byte BITMAPINFOHEADER (24 bits,
 * uncompressed, positive height) followed by bottom-up BGR rows, 320 x 240 or 640 x 480. The
 * first frame fixes the size until the next InitOpenCV. All analysis uses a 320 x 240 grid
 * (x right, y down): the whole frame at 320 x 240, the zoomed view of a 640 x 480 frame.
 * There is no depth: depths are always 0. Buffers the library hands out stay the library's.
 */
#ifndef FENDRAL_FENDRAL_H
#define FENDRAL_FENDRAL_H

#include <zyta/debug_window.h>
#include <zyta/export.h>
#include <zyta/platform_types.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Session ------------------------------------------------------------------------------- */

/* Initialises the library: the hand detector (with its cascades, read once), two-hand mode as
 * `two_hand` says (non-zero: look for a second hand), zoom 1.0, the default search region
 * (0, 0, 320, 240); frames of a new size may follow. The first three arguments are ignored.
 * Returns 1. */
ZYTA_EXPORT int InitOpenCV(int unused1, int unused2, int unused3, int two_hand);
/* Waits for a running detection pass and releases everything. Returns 1. */
ZYTA_EXPORT int ExitOpenCV(void);

/* Takes the frame in and starts a detection pass on it (the pass of the previous frame still
 * running: the frame is taken in and not analysed). Returns 1 when a pass started, else 0.
 * Refused (0, nothing changes): a null pointer, a call before InitOpenCV, a header the library
 * cannot take (see above), a size other than the first frame's. */
ZYTA_EXPORT int DetectionIdle(const BITMAPINFOHEADER* frame);
/* Bytes of one frame (width x height x 3); 0 before the first frame. */
ZYTA_EXPORT int GetBufferSize(void);
/* Writes "1.1.2 (Build 0217)" and its NUL (19 bytes). */
ZYTA_EXPORT void WEBCAM_GetSDKVersion(char* out);

/* ---- Hands ------------------------------------------------------------------------------------
 * Coordinates are pixels of the 320 x 240 detection image, times millisecond ticks. */

/* One tracked hand: the first 26 fields of the depth library's hand record (104 bytes, no image
 * variant); WEBCAM_GetHandObjects writes two (208 bytes). */
typedef struct WebcamHandObject {
    RECT rect;     /* right and bottom exclusive */
    RECT region;   /* search region of the last pass, or the extent of the smoothed centres */
    int32_t valid; /* 1 when present in the latest pass */
    int32_t hits;  /* consecutive passes that found the hand */
    int32_t centre_x;
    int32_t centre_y;    /* open hands: two thirds down the rectangle */
    int32_t depth;       /* always 0 */
    uint32_t last_seen;  /* tick of the last pass that found or carried the hand; 0 = none */
    uint32_t first_seen; /* tick at which the track began */
    int32_t reserved;
    int32_t type;   /* 1 closed, 0 open */
    int32_t mode;   /* 1 found by a cascade, 2 carried over from the last pass, 0 not updated */
    int32_t flags;  /* 0x01 moving +x, 0x02 -x, 0x04 +y, 0x08 -y, 0x20 jump */
    int32_t moves;  /* passes in which the centre moved more than a pixel */
    int32_t dx, dy; /* centre change against the previous pass */
    RECT extent;    /* centres of the last 200 ms */
} WebcamHandObject;

/* GetTargetObj's summary: 18 ints per hand, hand 0 first. Only `present` is written for a hand
 * that is not valid; the unused fields are never written. */
typedef struct TargetHand {
    RECT rect;
    int32_t present; /* 1 when the hand is valid */
    int32_t unused5;
    int32_t x, y, depth;
    int32_t x_copy, y_copy, depth_copy;
    int32_t unused12, unused13;
    uint32_t last_seen;
    uint32_t first_seen;
    int32_t unused16;
    int32_t type; /* 1 closed, 0 open */
} TargetHand;
typedef struct TargetRecord {
    TargetHand hand[2];
} TargetRecord;

/* 1 while a hand was accepted within the last 1600 ms; otherwise 0 (and the hand is forgotten
 * until a new one is accepted). */
ZYTA_EXPORT int IsDetected(void);
/* Fills `record` (may be null) with the hands, each centre averaged over its last few passes;
 * returns the number of valid hands (0, 1 or 2). */
ZYTA_EXPORT int GetTargetObj(TargetRecord* record);
/* Copies the two hands (2 x 104 bytes) to `out`. All zero until the first pass found a hand. */
ZYTA_EXPORT void WEBCAM_GetHandObjects(void* out);

/* Default search region, grid coordinates (null: 0, 0, 320, 240). One function, two names. */
ZYTA_EXPORT void SetDefaultROI(RECT* region);
ZYTA_EXPORT void ZYTA_SetROI(RECT* region);
/* 1: hand depths from the upper half of the hand; above 9: closed hands searched with smaller
 * windows; 10: a closed hand seen more than 8 times is not taken again. The mode travels in
 * the pointer's value; returns it. */
ZYTA_EXPORT void* WEBCAM_SetHandMode(void* mode);
/* Low byte non-zero: look for a second hand. Returns the low byte. */
ZYTA_EXPORT int WEBCAM_Set2HandMode(unsigned mode);

/* ---- Gestures ---------------------------------------------------------------------------------
 * A registered window receives each gesture whose bit is in its mask as a posted message:
 * wParam = repeat count, lParam = the gesture's bit: 0x40, 0x80 circles (one per turning
 * direction), 0x400, 0x800, 0x1000 side-in at the right, left and top edge of the mirrored
 * view. Gestures are delivered at the DetectionIdle after they are recognised. */

/* Registers the window for the circle gestures and turns side-in on (mask non-zero) or off;
 * a different window or mask replaces the registration; a null window stops the messages. */
ZYTA_EXPORT void SetGestureCallback(HWND window, UINT message, int mask);
/* The same window and message with their own mask for the side-in gestures. */
ZYTA_EXPORT void WEBCAM_SetSideInGestureCallback(HWND window, unsigned message, unsigned mask);
/* Side-in gestures on (low byte non-zero, the default) or off; returns the low byte. */
ZYTA_EXPORT int WEBCAM_SetSideInMode(unsigned on);
/* Where a side-in gesture is under way: 3 right edge (of the mirrored view), 2 left, 1 top,
 * 0 none (or while two hands are present). */
ZYTA_EXPORT int WEBCAM_GetSideInState(void);

/* ---- View and frame intake ------------------------------------------------------------------- */

/* Accepted and ignored (the view is always the whole grid). One function, two names. */
ZYTA_EXPORT void SetViewArea(int unused1, int unused2, int unused3);
ZYTA_EXPORT void ZYTA_SetImageMode(int unused1, int unused2, int unused3);
/* Zoom in percent (0 keeps the zoom; 320-wide frames take at least 75); returns it. The maps
 * follow at the next frame. */
ZYTA_EXPORT int WEBCAM_SetZoom(int percent);
/* The frame area the view shows (frame pixels); recomputed when the zoom changes. */
ZYTA_EXPORT void WEBCAM_SetZoomArea(RECT* area);
ZYTA_EXPORT void WEBCAM_GetZoomArea(RECT* area);
/* Grid point / rectangle to view coordinates, in place. */
ZYTA_EXPORT void WEBCAM_ConvertPoint(POINT* point);
ZYTA_EXPORT void WEBCAM_ConvertRect(RECT* rect);
/* 0 off; 1: only grid rows from the zoom area's top and its columns are taken in; 2: only rows
 * above its bottom. */
ZYTA_EXPORT void WEBCAM_EnableROIFilter(int mode);
/* The camera is mounted upside down: the detection image is turned. */
ZYTA_EXPORT void WEBCAM_SetUpSideDownMode(int upside_down);
/* Low byte non-zero: frames are taken in as gray. Returns its argument. */
ZYTA_EXPORT int WEBCAM_EnableGrayscale(int on);
ZYTA_EXPORT void ZYTA_SetColorMode(bool on);
/* Dark-scene detection (WEBCAM_GetImage's last argument). */
ZYTA_EXPORT void ZYTA_EnableCheckBlackout(bool on);

/* ---- Images -----------------------------------------------------------------------------------
 */
/* Copies image `kind` into `out` (header + pixels): 0 the frame header block, 1 and 3 the view
 * image (320 x 240, 24-bit), 7 the last frame's pixels behind `out`'s own header; 2 and 4 copy
 * nothing. Writes the frame counter (1..2000, then from 101) and the blackout state (1 = dark)
 * when those pointers are given. Returns 1, or 0 before the first frame or for another kind. */
ZYTA_EXPORT int WEBCAM_GetImage(BITMAPINFOHEADER* out, int kind, int* unused1, int* unused2,
                                int* unused3, int* frame_counter, int* unused4, int* blackout);
/* The detection image (blue byte of the frame; with `static_limit` above 0, 8 x 8 blocks
 * unchanged for more checks than that white), 8-bit, grid layout, into `out` or the library's
 * gray buffer when `out` is null. Null while fewer than 10 frames have arrived. */
ZYTA_EXPORT unsigned char* WEBCAM_GetGrayImage(unsigned char* out, int unused, RECT* region,
                                               int static_limit);
/* The view as 24-bit bottom-up BGR; with a region, the region's pixels packed top-down. Null
 * while fewer than 10 frames have arrived. `mask` has no effect (there is no depth). */
ZYTA_EXPORT void* WEBCAM_GetColorImage(void* out, bool mask, RECT* region);
/* Debug drawing of the hand detection (null turns it off); returns the window. */
ZYTA_EXPORT ZytaDebugWindow* WEBCAM_SetDebugWnd(ZytaDebugWindow* window);

/* ---- Samples ----------------------------------------------------------------------------------
 */
/* Low byte non-zero: save bitmaps of missed hands as training material. */
ZYTA_EXPORT void WEBCAM_EnableSavePositive(int on);
/* Folder of the saved samples (null: the current folder). */
ZYTA_EXPORT void WEBCAM_SetDataPath(const wchar_t* path);

#ifdef __cplusplus
}
#endif

#endif /* FENDRAL_FENDRAL_H */
