/*
 * Records and window handles shared by the hand-tracking libraries, the camera library and
 * their hosts. Usable from C and C++. All records are little-endian and unpadded; their
 * sizes and field offsets are checked below because hosts depend on them byte for byte.
 */
#ifndef ZYTA_PLATFORM_TYPES_H
#define ZYTA_PLATFORM_TYPES_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;

typedef struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} RECT;

typedef struct POINT {
    int32_t x;
    int32_t y;
} POINT;

/* Header of a device-independent bitmap: 40 bytes, followed by the pixels, bottom-up rows
 * padded to 4 bytes. */
typedef struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} BITMAPINFOHEADER;

#define ZYTA_BI_RGB 0u

/*
 * A window handle is a pointer to a host window record. A host embeds HostWindow as the first
 * member of its own object; posting a message calls `post`, from any thread. `post` must be
 * thread-safe and must not block. A null handle posts nothing.
 */
typedef struct HostWindow HostWindow;
struct HostWindow {
    void (*post)(HostWindow* self, UINT message, WPARAM wParam, LPARAM lParam);
};
typedef HostWindow* HWND;

/* Posts a message to a host window; a null handle (or a window without `post`) is ignored. */
static inline void zyta_post_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && window->post) window->post(window, message, wParam, lParam);
}

#ifdef __cplusplus
} /* extern "C" */
#define ZYTA_STATIC_ASSERT static_assert
#else
#define ZYTA_STATIC_ASSERT _Static_assert
#endif

ZYTA_STATIC_ASSERT(sizeof(RECT) == 16, "RECT is 4 x int32");
ZYTA_STATIC_ASSERT(offsetof(RECT, left) == 0 && offsetof(RECT, top) == 4 &&
                       offsetof(RECT, right) == 8 && offsetof(RECT, bottom) == 12,
                   "RECT field offsets");
ZYTA_STATIC_ASSERT(sizeof(POINT) == 8 && offsetof(POINT, y) == 4, "POINT is 2 x int32");
ZYTA_STATIC_ASSERT(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
ZYTA_STATIC_ASSERT(offsetof(BITMAPINFOHEADER, biWidth) == 4 &&
                       offsetof(BITMAPINFOHEADER, biHeight) == 8 &&
                       offsetof(BITMAPINFOHEADER, biPlanes) == 12 &&
                       offsetof(BITMAPINFOHEADER, biBitCount) == 14 &&
                       offsetof(BITMAPINFOHEADER, biCompression) == 16 &&
                       offsetof(BITMAPINFOHEADER, biSizeImage) == 20 &&
                       offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24 &&
                       offsetof(BITMAPINFOHEADER, biYPelsPerMeter) == 28 &&
                       offsetof(BITMAPINFOHEADER, biClrUsed) == 32 &&
                       offsetof(BITMAPINFOHEADER, biClrImportant) == 36,
                   "BITMAPINFOHEADER field offsets");
ZYTA_STATIC_ASSERT(sizeof(UINT) == 4, "UINT is 32 bits");
ZYTA_STATIC_ASSERT(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*),
                   "message parameters are pointer-sized");
ZYTA_STATIC_ASSERT(offsetof(HostWindow, post) == 0, "HostWindow starts with post");

#endif /* ZYTA_PLATFORM_TYPES_H */
