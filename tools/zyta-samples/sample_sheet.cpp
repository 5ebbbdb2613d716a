#include "sample_sheet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <zyta/cascade/image_file.h>
#include <zyta/file_contents.h>
#include <zyta/text_numbers.h>

namespace zyta::tools {

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kFileBytes = 54 + std::size_t(kWidth) * kHeight * 3;

uint32_t u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

const char* type_name(int type) {
    switch (type) {
    case 0:
        return "OPEN";
    case 1:
        return "CLOSED";
    case 2:
        return "ROT OPEN";
    case 3:
        return "ROT CLOSED";
    case 4:
        return "SIDE";
    default:
        return "?";
    }
}

// What the file name says: pos_T.bmp, posT_TICK_0_W.bmp, posT_TICK_1_MIN_MAX.bmp.
bool parse_name(const std::string& name, SavedSample& s) {
    int type = 0, a = 0, b = 0, c = 0;
    long tick = 0;
    char tail = 0;
    if (std::sscanf(name.c_str(), "pos_%d.bm%c", &type, &tail) == 2 && tail == 'p') {
        s.kind = "confirmed";
    } else if (std::sscanf(name.c_str(), "pos%d_%ld_1_%d_%d.bm%c", &type, &tick, &a, &b, &tail) ==
                   5 &&
               tail == 'p') {
        s.kind = "missed-now";
        s.tick = tick;
    } else if (std::sscanf(name.c_str(), "pos%d_%ld_0_%d.bm%c", &type, &tick, &c, &tail) == 4 &&
               tail == 'p') {
        s.kind = "missed-before";
        s.tick = tick;
    } else {
        return false;
    }
    s.type = type;
    return true;
}

// A 5 x 7 font for the captions: digits, capitals and a few signs.
const std::array<uint8_t, 5>* glyph(char ch) {
    static const std::pair<char, std::array<uint8_t, 5>> font[] = {
        {'0', {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {'1', {0x00, 0x42, 0x7F, 0x40, 0x00}},
        {'2', {0x42, 0x61, 0x51, 0x49, 0x46}}, {'3', {0x21, 0x41, 0x45, 0x4B, 0x31}},
        {'4', {0x18, 0x14, 0x12, 0x7F, 0x10}}, {'5', {0x27, 0x45, 0x45, 0x45, 0x39}},
        {'6', {0x3C, 0x4A, 0x49, 0x49, 0x30}}, {'7', {0x01, 0x71, 0x09, 0x05, 0x03}},
        {'8', {0x36, 0x49, 0x49, 0x49, 0x36}}, {'9', {0x06, 0x49, 0x49, 0x29, 0x1E}},
        {'A', {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {'B', {0x7F, 0x49, 0x49, 0x49, 0x36}},
        {'C', {0x3E, 0x41, 0x41, 0x41, 0x22}}, {'D', {0x7F, 0x41, 0x41, 0x22, 0x1C}},
        {'E', {0x7F, 0x49, 0x49, 0x49, 0x41}}, {'F', {0x7F, 0x09, 0x09, 0x09, 0x01}},
        {'I', {0x00, 0x41, 0x7F, 0x41, 0x00}}, {'L', {0x7F, 0x40, 0x40, 0x40, 0x40}},
        {'M', {0x7F, 0x02, 0x0C, 0x02, 0x7F}}, {'N', {0x7F, 0x04, 0x08, 0x10, 0x7F}},
        {'O', {0x3E, 0x41, 0x41, 0x41, 0x3E}}, {'P', {0x7F, 0x09, 0x09, 0x09, 0x06}},
        {'R', {0x7F, 0x09, 0x19, 0x29, 0x46}}, {'S', {0x46, 0x49, 0x49, 0x49, 0x31}},
        {'T', {0x01, 0x01, 0x7F, 0x01, 0x01}}, {'W', {0x3F, 0x40, 0x38, 0x40, 0x3F}},
        {'X', {0x63, 0x14, 0x08, 0x14, 0x63}}, {'?', {0x02, 0x01, 0x51, 0x09, 0x06}},
        {',', {0x00, 0x50, 0x30, 0x00, 0x00}}, {'-', {0x08, 0x08, 0x08, 0x08, 0x08}},
    };
    for (const auto& [c, g] : font)
        if (c == ch) return &g;
    return nullptr;
}

void draw_text(std::vector<unsigned char>& bgr, int width, int x, int y, const std::string& text) {
    for (char ch : text) {
        if (const auto* g = glyph(ch)) {
            for (int col = 0; col < 5; ++col)
                for (int row = 0; row < 7; ++row)
                    if ((*g)[std::size_t(col)] >> row & 1)
                        std::fill_n(&bgr[(std::size_t(y + row) * width + x + col) * 3], 3, 0);
        }
        x += 6;
    }
}

} // namespace

bool read_sample(const std::string& path, SavedSample& sample, std::vector<unsigned char>& gray,
                 std::string& error) {
    std::string reason;
    const std::vector<unsigned char> file =
        zyta::platform::read_file_bytes(path, reason).value_or(std::vector<unsigned char>{});
    if (file.size() != kFileBytes || file[0] != 'B' || file[1] != 'M' || u32(&file[10]) != 54 ||
        u32(&file[14]) != 40 || u32(&file[18]) != kWidth || u32(&file[22]) != kHeight ||
        (file[28] | file[29] << 8) != 24) {
        error = "not a 320 x 240 24-bit sample bitmap";
        return false;
    }
    gray.assign(std::size_t(kWidth) * kHeight, 0);
    int min_x = kWidth, min_y = kHeight, max_x = -1, max_y = -1;
    for (int row = 0; row < kHeight; ++row) {
        const int y = kHeight - 1 - row; // bottom row first
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* p = &file[54 + (std::size_t(row) * kWidth + x) * 3];
            gray[std::size_t(y) * kWidth + x] = p[0];
            if (p[2] == 255 && p[0] != 255) { // the red outline over a gray pixel
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
        }
    }
    if (max_x >= 0) {
        // The picture is mirrored: back to detection-image columns.
        sample.has_rect = true;
        sample.left = kWidth - 1 - max_x;
        sample.right = kWidth - min_x;
        sample.top = min_y;
        sample.bottom = max_y + 1;
    }
    return true;
}

int sample_sheet_command(const std::vector<std::string>& args) {
    std::string folder;
    std::string out = "samples.png";
    int columns = 4;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--out" || a == "--columns") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "zyta-samples: %s needs a value\n", a.c_str());
                return 2;
            }
            const std::string& v = args[++i];
            if (a == "--out") {
                out = v;
            } else {
                const auto n = platform::parse_int(v);
                if (!n || *n < 1 || *n > 20) {
                    std::fprintf(stderr, "zyta-samples: --columns takes 1 to 20\n");
                    return 2;
                }
                columns = int(*n);
            }
        } else if (a.rfind("--", 0) == 0 || !folder.empty()) {
            std::fprintf(stderr, "zyta-samples: sheet: unexpected '%s'\n", a.c_str());
            return 2;
        } else {
            folder = a;
        }
    }
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "zyta-samples: sheet needs a data folder (%s)\n",
                     folder.empty() ? "none given" : ("'" + folder + "' is not a folder").c_str());
        return 2;
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        SavedSample s;
        if (e.is_regular_file() && parse_name(e.path().filename().string(), s))
            names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::printf("no samples in %s\n", folder.c_str());
        return 0;
    }
    // Half-size thumbnails with a caption line under each.
    constexpr int kThumbW = kWidth / 2, kThumbH = kHeight / 2, kCaption = 20, kGap = 4;
    const int rows = int((names.size() + std::size_t(columns) - 1) / std::size_t(columns));
    const int sheet_w = columns * (kThumbW + kGap) + kGap;
    const int sheet_h = rows * (kThumbH + kCaption + kGap) + kGap;
    std::vector<unsigned char> sheet(std::size_t(sheet_w) * sheet_h * 3, 235);
    int shown = 0;
    for (const std::string& name : names) {
        SavedSample s;
        parse_name(name, s);
        s.file = name;
        std::vector<unsigned char> gray;
        std::string error;
        if (!read_sample((fs::path(folder) / name).string(), s, gray, error)) {
            std::fprintf(stderr, "zyta-samples: %s: %s\n", name.c_str(), error.c_str());
            continue;
        }
        const int x0 = kGap + (shown % columns) * (kThumbW + kGap);
        const int y0 = kGap + (shown / columns) * (kThumbH + kCaption + kGap);
        for (int y = 0; y < kThumbH; ++y)
            for (int x = 0; x < kThumbW; ++x)
                std::fill_n(&sheet[(std::size_t(y0 + y) * sheet_w + x0 + x) * 3], 3,
                            gray[std::size_t(2 * y) * kWidth + 2 * x]);
        if (s.has_rect) { // the outline again, as the picture shows it (mirrored), in red
            const int l = (kWidth - s.right) / 2, r = (kWidth - 1 - s.left) / 2;
            const int t = s.top / 2, b = (s.bottom - 1) / 2;
            auto red = [&](int x, int y) {
                unsigned char* p = &sheet[(std::size_t(y0 + y) * sheet_w + x0 + x) * 3];
                p[0] = 0, p[1] = 0, p[2] = 255;
            };
            for (int x = l; x <= r; ++x) red(x, t), red(x, b);
            for (int y = t; y <= b; ++y) red(l, y), red(r, y);
        }
        std::string caption = std::string(s.kind == "confirmed"    ? "C "
                                          : s.kind == "missed-now" ? "M1 "
                                                                   : "M0 ") +
                              type_name(s.type);
        if (s.has_rect)
            caption += " " + std::to_string(s.left) + "," + std::to_string(s.top) + " " +
                       std::to_string(s.right - s.left) + "X" + std::to_string(s.bottom - s.top);
        draw_text(sheet, sheet_w, x0 + 2, y0 + kThumbH + 6, caption);
        std::printf("{\"file\": \"%s\", \"kind\": \"%s\", \"type\": %d", name.c_str(),
                    s.kind.c_str(), s.type);
        if (s.tick >= 0) std::printf(", \"tick\": %ld", s.tick);
        if (s.has_rect)
            std::printf(", \"rect\": [%d, %d, %d, %d]", s.left, s.top, s.right, s.bottom);
        std::printf("}\n");
        ++shown;
    }
    cascade::Image image;
    image.width = sheet_w;
    image.height = sheet_h;
    image.channels = 3;
    image.pixels = std::move(sheet);
    std::string error;
    if (!cascade::write_png_file(out, image, error)) {
        std::fprintf(stderr, "zyta-samples: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d samples on %s\n", shown, out.c_str());
    return 0;
}

} // namespace zyta::tools
