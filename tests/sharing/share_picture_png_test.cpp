// The banded PNG writer: whatever the picture's size and however it is cut into bands, the file
// decodes to the picture's own pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

#include <memory>

#include "sharing/share_picture_png.h"

#include <qcoro/qcorotask.h>

using namespace vorlen;
using sharing::SharePicturePng;

namespace {

/// Noise over a gradient, with flat runs: every filter wins somewhere.
QImage picture(int width, int height, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    QRandomGenerator random(width * 7919 + height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool flat = (y / 5) % 3 == 0;
            const int noise = flat ? 0 : int(random.bounded(256));
            image.setPixel(x, y,
                           qRgba((x * 255) / std::max(1, width - 1), (y * 3) % 256, noise,
                                 format == QImage::Format_ARGB32 ? (x + y) % 256 : 255));
        }
    }
    return image;
}

QImage decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

QByteArray streamed(const QImage& image, const QList<int>& bandRows) {
    SharePicturePng::Stream stream;
    for (int top = 0, i = 0; top < image.height(); top += bandRows[i % bandRows.size()], ++i) {
        const int rows = std::min(bandRows[i % bandRows.size()], image.height() - top);
        stream.add(image.copy(0, top, image.width(), rows));
    }
    return QCoro::waitFor(stream.finish());
}

}  // namespace

TEST(SharePicturePng, EveryPictureDecodesToItsOwnPixelsWholeOrBandByBand) {
    struct Case {
        const char* name;
        int width, height;
        QList<int> bandRows;  // for the stream
    };
    const Case cases[] = {
        {"one pixel", 1, 1, {1}},
        {"narrower than a pixel's bytes", 2, 3, {1}},
        {"under one band", 1125, 63, {63}},
        {"bands of uneven height", 331, 64 * 16 + 5, {384, 1, 77}},
        {"tall and narrow", 7, 3000, {128}},
    };
    for (const Case& c : cases) {
        const QImage image = picture(c.width, c.height);
        const QImage whole = decoded(SharePicturePng::encode(image));
        EXPECT_EQ(whole, image) << c.name << ": whole";
        EXPECT_EQ(decoded(streamed(image, c.bandRows)), image) << c.name << ": band by band";
    }
}

TEST(SharePicturePng, AlphaIsNotWrittenAndABrokenStreamGivesNothing) {
    const QImage translucent = picture(40, 30, QImage::Format_ARGB32);
    const QImage written = QImage::fromData(SharePicturePng::encode(translucent), "PNG");
    EXPECT_FALSE(written.hasAlphaChannel());
    EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
              translucent.convertToFormat(QImage::Format_RGB32));

    EXPECT_TRUE(SharePicturePng::encode(QImage()).isEmpty());
    SharePicturePng::Stream none;
    EXPECT_TRUE(QCoro::waitFor(none.finish()).isEmpty());
    SharePicturePng::Stream uneven;
    uneven.add(picture(10, 4));
    uneven.add(picture(11, 4));
    EXPECT_TRUE(QCoro::waitFor(uneven.finish()).isEmpty()) << "bands of two widths";
}
