/* The public header must compile as C: hosts written in C include it. */
#include <kovadi/kovadi.h>

/* Called from the C++ tests: a session opened and closed from C. */
int kovadi_c_session_round_trip(void) {
    void* handle = NULL;
    int listed = TavikDI_Init(&handle, 0);
    DEVSEL first = {0};
    int info = TavikDI_GetDeviceInfo(handle, &first, NULL);
    TavikDI_Release(&handle);
    return (listed >= 0 && handle == NULL) ? info : 1;
}
