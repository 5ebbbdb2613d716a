// The picture: image/main.jpg when it can be read, else our own with the reason.

#include "puzzle/picture.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace puzzle {
namespace {

TEST(Picture, FallsBackToTheBuiltInPictureAndSaysWhy) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return dir.filePath(name);
    };
    struct Case {
        QString path;
        const char* problem;
    };
    const Case cases[] = {
        {dir.filePath("none.jpg"), "missing"},
        {dir.path(), "missing"}, // a folder of that name
        {write("empty.jpg", {}), "unreadable"},
        {write("text.jpg", "not a picture at all"), "unreadable"},
        // A JPEG cut off after its header.
        {write("cut.jpg", QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000")),
         "unreadable"},
    };
    for (const Case& c : cases) {
        const LoadedPicture picture = load_picture(c.path);
        EXPECT_TRUE(picture.source.builtin) << c.path.toStdString();
        EXPECT_EQ(picture.source.problem, c.problem) << c.path.toStdString();
        EXPECT_EQ(picture.image.size(), QSize(1600, 1200));
    }

    const LoadedPicture photo = load_picture(ZYTA_FIXTURES_DIR "/photos/chelsea.jpg");
    EXPECT_FALSE(photo.source.builtin);
    EXPECT_EQ(photo.image.size(), QSize(320, 240));
}

TEST(Picture, BuiltInPictureIsTheSameEveryTimeAndItsTilesDiffer) {
    const QImage image = builtin_picture();
    EXPECT_EQ(image, builtin_picture());

    // With 8 x 8 tiles no two tiles may look alike, or the player could not place them.
    constexpr int kSide = 8;
    const int w = image.width() / kSide;
    const int h = image.height() / kSide;
    std::vector<QImage> tiles;
    for (int r = 0; r < kSide; ++r) {
        for (int c = 0; c < kSide; ++c) {
            tiles.push_back(image.copy(c * w, r * h, w, h).scaled(20, 15));
        }
    }
    for (std::size_t a = 0; a < tiles.size(); ++a) {
        for (std::size_t b = a + 1; b < tiles.size(); ++b) {
            long difference = 0;
            for (int y = 0; y < 15; ++y) {
                for (int x = 0; x < 20; ++x) {
                    const QRgb p = tiles[a].pixel(x, y);
                    const QRgb q = tiles[b].pixel(x, y);
                    difference += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                                  std::abs(qBlue(p) - qBlue(q));
                }
            }
            // Mean difference per pixel and channel, in levels of 255.
            EXPECT_GT(difference / (20.0 * 15 * 3), 6.0) << "tiles " << a << " and " << b;
        }
    }
}

} // namespace
} // namespace puzzle
