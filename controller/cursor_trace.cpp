/*
 * Appends JSON lines to the file QUILTRA_TRACE names; when no file was opened each writer returns
 * at once.
 */
#include "cursor_trace.h"

#include <cstdlib>

namespace quiltra {

CursorTrace::CursorTrace() {
    const char* path = std::getenv("QUILTRA_TRACE");
    if (path != nullptr && path[0] != '\0') file_ = std::fopen(path, "a");
}

CursorTrace::~CursorTrace() {
    if (file_ != nullptr) std::fclose(file_);
}

void CursorTrace::detection(uint32_t tick) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "{\"ev\": \"detect\", \"tick\": %u}\n", tick);
    // Flushed after every line so the trace holds each event up to the last one even if the
    // process ends abruptly.
    std::fflush(file_);
}

void CursorTrace::step(uint32_t tick, uint32_t hand_tick, int x, int y, int depth, POINT target,
                       POINT cursor) {
    if (file_ == nullptr) return;
    std::fprintf(file_,
                 "{\"ev\": \"step\", \"tick\": %u, \"hand_tick\": %u, \"hand\": [%d, %d, %d], "
                 "\"target\": [%d, %d], \"cursor\": [%d, %d]}\n",
                 tick, hand_tick, x, y, depth, target.x, target.y, cursor.x, cursor.y);
    std::fflush(file_);
}

} // namespace quiltra
