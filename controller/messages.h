// The window messages the main dialog receives through its host window.
#pragma once

#include <zyta/platform_types.h>

namespace quiltra {

// The depth library's new-frame message (wParam and lParam are not used).
inline constexpr UINT kDepthFrameMessage = 1026;
// A captured webcam picture: lParam points to the picture block (header, then bottom-up BGR
// rows), lent to the dialog until it gives it back.
inline constexpr UINT kWebcamFrameMessage = 1027;
// The capture thread stopped because the webcam failed or went silent.
inline constexpr UINT kCaptureFailedMessage = 0x8001;

} // namespace quiltra
