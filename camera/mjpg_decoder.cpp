/*
 * Owns one TurboJPEG decompress handle for its whole lifetime, and copying is deleted so the
 * handle is destroyed once. A frame is decoded only when its header reports exactly the expected
 * width and height.
 */
#include "mjpg_decoder.h"

#include <turbojpeg.h>

namespace kovadi {

MjpgDecoder::MjpgDecoder() : handle_(tjInitDecompress()) {}

MjpgDecoder::~MjpgDecoder() {
    if (handle_ != nullptr) tjDestroy(handle_);
}

bool MjpgDecoder::decode(const uint8_t* jpeg, std::size_t bytes, int width, int height,
                         uint8_t* bgr) {
    if (handle_ == nullptr || jpeg == nullptr || bytes == 0) return false;
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    auto* source = const_cast<unsigned char*>(jpeg);
    if (tjDecompressHeader3(handle_, source, static_cast<unsigned long>(bytes), &w, &h,
                            &subsampling, &colorspace) != 0 ||
        w != width || h != height)
        return false;
    // The row pitch is width * 3, so bgr must hold width * height * 3 bytes. For example, 640x480
    // needs 921600 bytes.
    return tjDecompress2(handle_, source, static_cast<unsigned long>(bytes), bgr, width,
                         width * 3, height, TJPF_BGR, TJFLAG_BOTTOMUP) == 0;
}

}  // namespace kovadi
