/* The shared header must compile as C: hosts written in C include it. */
#include <zyta/platform_types.h>

static UINT last_message;

static void record(HostWindow* self, UINT message, WPARAM wParam, LPARAM lParam) {
    (void)self;
    (void)wParam;
    (void)lParam;
    last_message = message;
}

/* Called from the C++ tests. */
int c_header_post_through(UINT message) {
    HostWindow window = {record};
    HWND handle = &window;
    zyta_post_message(handle, message, 0, 0);
    zyta_post_message(NULL, message + 1, 0, 0);
    return (int)last_message;
}
