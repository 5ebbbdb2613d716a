/*
 * A host's debug window: drawing callbacks through which a hand library shows what its
 * detection sees (points, a gray image, ellipses, frames, text). The libraries never draw
 * themselves; a host (or a tool saving debug pictures) implements what it wants and leaves
 * the rest null. Callbacks run on whatever thread does the detection. Colours are 0x00RRGGBB.
 */
#ifndef ZYTA_DEBUG_WINDOW_H
#define ZYTA_DEBUG_WINDOW_H

#include <zyta/platform_types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZytaDebugWindow ZytaDebugWindow;
struct ZytaDebugWindow {
    void* user;
    /* Filled 5 x 5 squares centred on the points. */
    void (*draw_points)(ZytaDebugWindow* self, const POINT* points, int count, uint32_t rgb);
    /* An 8-bit gray image (header + top-down rows) stretched into `target`. */
    void (*draw_gray_image)(ZytaDebugWindow* self, const BITMAPINFOHEADER* header,
                            const uint8_t* pixels, const RECT* target);
    /* The ellipse inscribed in `bounds`, drawn with a pen `pen_width` pixels wide. */
    void (*draw_ellipse)(ZytaDebugWindow* self, const RECT* bounds, int pen_width, uint32_t rgb);
    /* A rectangle frame. */
    void (*draw_frame)(ZytaDebugWindow* self, const RECT* bounds, uint32_t rgb);
    /* UTF-8 text, word-wrapped inside `area`, on white. */
    void (*draw_text)(ZytaDebugWindow* self, const char* text, uint32_t rgb, const RECT* area);
};

#ifdef __cplusplus
}
#endif

#endif /* ZYTA_DEBUG_WINDOW_H */
