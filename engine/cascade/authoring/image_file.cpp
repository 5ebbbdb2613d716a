/*
 * Reads PNG, JPEG and binary PGM files into an Image of packed 8-bit rows, turns colour images
 * into gray, and writes PNG. read_image_file reads the whole file and picks a decoder by its first
 * bytes. Each decoder checks the picture size with too_large or the side limit before it allocates
 * pixels. A failure leaves an empty Image and a message in error that starts with the path. PNG
 * transparency is split off into its own plane, so pixels hold one or three channels.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <png.h>
#include <turbojpeg.h>
#include <zyta/cascade/image_file.h>
#include <zyta/file_contents.h>

namespace zyta::cascade {
namespace {

constexpr int kMaxSide = 1 << 14; // larger pictures are refused rather than allocated
// Nor more pixels than this (64 megapixels: 256 MB with transparency): a PNG or JPEG header of
// a few bytes must not make the reader allocate gigabytes before the data turns out missing.
constexpr std::size_t kMaxPixels = std::size_t(1) << 26;

// The sides are compared first, so the product is only formed when each side is at most 16384 and
// cannot overflow. 8192 by 8192 is exactly the pixel limit and passes; 8192 by 8193 is refused.
bool too_large(std::size_t width, std::size_t height) {
    constexpr auto side = std::size_t(kMaxSide);
    return width > side || height > side || width * height > kMaxPixels;
}

std::vector<uint8_t> read_all(const std::string& path, std::string& error) {
    std::string reason;
    auto bytes = platform::read_file_bytes(path, reason);
    if (!bytes) {
        error = "cannot open " + path + " (" + reason + ")";
        return {};
    }
    // An empty file gives an empty vector just like an unreadable one, so the caller's single
    // emptiness test covers both cases, each with its own message.
    if (bytes->empty()) error = path + " is empty";
    return std::move(*bytes);
}

Image read_png(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        error = path + ": " + png.message;
        return {};
    }
    Image image;
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Asking for one of these four 8-bit layouts makes libpng convert whatever the file holds into
    // it. PNG_IMAGE_SIZE below sizes the buffer for the chosen format, alpha included.
    if (alpha)
        png.format = colour ? PNG_FORMAT_BGRA : PNG_FORMAT_GA;
    else
        png.format = colour ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    if (too_large(png.width, png.height)) {
        png_image_free(&png);
        error = path + ": picture too large";
        return {};
    }
    image.width = int(png.width);
    image.height = int(png.height);
    // Alpha is not counted in channels; it is moved out after decoding.
    image.channels = colour ? 3 : 1;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        return {};
    }
    if (alpha) {
        // Colour and alpha apart: the pixels as without alpha, the alpha on its own.
        const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
        const std::size_t c = std::size_t(image.channels);
        image.alpha.resize(n);
        // The compaction runs in place and moves forward: pixel i is written at i*c but read from
        // i*(c+1), never below the bytes already written, so no unread byte is overwritten. With c
        // = 3, pixel 1 copies bytes 4 to 6 into 3 to 5 and takes its alpha from byte 7.
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < c; ++k)
                image.pixels[i * c + k] = image.pixels[i * (c + 1) + k];
            image.alpha[i] = image.pixels[i * (c + 1) + c];
        }
        image.pixels.resize(n * c);
    }
    return image;
}

Image read_jpeg(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
    // The handle is destroyed with tjDestroy on every return path.
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (!tj || tjDecompressHeader3(tj.get(), bytes.data(), (unsigned long)bytes.size(), &width,
                                   &height, &subsampling, &colourspace) != 0) {
        error = path + ": not a readable JPEG";
        return {};
    }
    if (width <= 0 || height <= 0) {
        error = path + ": bad picture size";
        return {};
    }
    if (too_large(std::size_t(width), std::size_t(height))) {
        error = path + ": picture too large";
        return {};
    }
    Image image;
    image.width = width;
    image.height = height;
    // Every colour space other than gray is decoded to three-byte blue-green-red.
    image.channels = colourspace == TJCS_GRAY ? 1 : 3;
    image.pixels.resize(std::size_t(width) * height * image.channels);
    int format = image.channels == 1 ? TJPF_GRAY : TJPF_BGR;
    // A pitch of 0 means rows packed at width times the pixel size, which matches the Image
    // layout.
    if (tjDecompress2(tj.get(), bytes.data(), (unsigned long)bytes.size(), image.pixels.data(),
                      width, 0, height, format, 0) != 0) {
        error = path + ": " + tjGetErrorStr2(tj.get());
        return {};
    }
    return image;
}

// Binary PGM: "P5", width, height, maximum value (up to 255), one byte per pixel; '#'
// comments allowed between the numbers.
Image read_pgm(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
    // Parsing starts after the "P5" that read_image_file has already checked.
    std::size_t pos = 2;
    auto number = [&]() -> long {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
        long v = 0;
        int digits = 0;
        // At most nine digits keep the value below a billion, well inside long. No digit at all
        // gives -1, which the checks below reject.
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9' && digits < 9) {
            v = v * 10 + (bytes[pos++] - '0');
            ++digits;
        }
        return digits ? v : -1;
    };
    // Example: "P5 4 3 255\n" followed by twelve bytes gives w 4, h 3 and maxval 255, with pos on
    // the newline.
    long w = number(), h = number(), maxval = number();
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || maxval <= 0 || maxval > 255 ||
        pos >= bytes.size()) {
        error = path + ": not a binary 8-bit PGM";
        return {};
    }
    // The pos test above guarantees that this byte exists.
    ++pos; // the single white-space byte after the header
    std::size_t n = std::size_t(w) * std::size_t(h);
    // Both sides are at most 16384, so pos + n cannot come near overflow.
    if (bytes.size() < pos + n) {
        error = path + ": PGM pixels cut short";
        return {};
    }
    // Sample values are copied as stored, without scaling to 255 when maxval is smaller.
    Image image{int(w),
                int(h),
                1,
                std::vector<uint8_t>(bytes.begin() + long(pos), bytes.begin() + long(pos + n)),
                {}};
    return image;
}

} // namespace

Image read_image_file(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes = read_all(path, error);
    if (bytes.empty()) return {};
    // The format is chosen by content, not by extension: the start of the PNG signature, a JPEG
    // start-of-image marker followed by 0xFF, or "P5".
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPng, 4) == 0)
        return read_png(bytes, path, error);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return read_jpeg(bytes, path, error);
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '5')
        return read_pgm(bytes, path, error);
    error = path + ": not a PNG, JPEG or binary PGM file";
    return {};
}

std::vector<uint8_t> gray_pixels(const Image& image, GrayFrom from) {
    // A one-channel image comes back as a copy of its pixels. Any other channel count is read as
    // three-byte blue-green-red.
    if (image.channels == 1) return image.pixels;
    std::vector<uint8_t> gray(std::size_t(image.width) * image.height);
    const uint8_t* p = image.pixels.data();
    for (std::size_t i = 0; i < gray.size(); ++i, p += 3) {
        // Blue is byte 0 of each pixel. The luma weights 29, 150 and 77 (blue, green, red) add up
        // to 256, and adding 128 before the shift rounds: white 255, 255, 255 gives (256*255 +
        // 128) >> 8 = 255.
        if (from == GrayFrom::Blue)
            gray[i] = p[0];
        else
            gray[i] = uint8_t((29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8);
    }
    return gray;
}

bool write_png_file(const std::string& path, const Image& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    // Alpha is not written, and rows are taken as packed (stride 0). Any channel count other than
    // 3 is written as gray.
    png.format = image.channels == 3 ? PNG_FORMAT_BGR : PNG_FORMAT_GRAY;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        return false;
    }
    return true;
}

} // namespace zyta::cascade
