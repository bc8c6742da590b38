// The banded PNG writer: whatever the picture's size and however it is cut into bands, the file
// decodes to the picture's own pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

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

namespace {

/// One row whose filtered bytes (the first row is filtered against the pixel to its left) are
/// `differences`: each byte is the one three before it plus the next difference.
QImage rowOfDifferences(const std::vector<uchar>& differences) {
    const int width = int(differences.size() + 2) / 3;
    std::vector<uchar> bytes(size_t(width) * 3, 0);
    for (size_t i = 0; i < differences.size(); ++i) {
        bytes[i] = uchar((i >= 3 ? bytes[i - 3] : 0) + differences[i]);
    }
    QImage image(width, 1, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        image.setPixel(x, 0, qRgb(bytes[3 * x], bytes[3 * x + 1], bytes[3 * x + 2]));
    }
    return image;
}

}  // namespace

// The writer's own deflate: flat ground as runs of every length around a match's longest, noise
// over several blocks of codes, and bytes so unevenly spread that a plain Huffman code would be
// longer than deflate allows.
TEST(SharePicturePng, RunsBlocksAndLongCodesDecodeToTheSamePixels) {
    QImage flat(1125, 700, QImage::Format_RGB32);
    flat.fill(qRgb(250, 246, 240));
    // Rows that start with a run of one byte, from a few bytes long to just over a match's
    // longest (258), then noise.
    QImage runs(400, 6, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < runs.height(); ++y) {
        const int run[] = {1, 2, 86, 87, 88, 120};  // in pixels, three bytes each
        for (int x = 0; x < runs.width(); ++x) {
            runs.setPixel(x, y, x < run[y] ? qRgb(9, 9, 9) : qRgb(random.bounded(256), 7, 200));
        }
    }
    QImage noise(1125, 40, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            noise.setPixel(x, y, random.generate() | 0xff000000u);
        }
    }
    // Nineteen differences counted 1, 1, 3, 5, 9, 15, ... (each the two before it and one): a
    // Huffman code of them is deeper than the 15 bits deflate allows.
    std::vector<std::vector<uchar>> counted;
    for (int symbol = 0, a = 1, b = 1; symbol < 19; ++symbol) {
        counted.emplace_back(size_t(a), uchar(symbol * 11));
        const int next = a + b + 1;
        a = b;
        b = next;
    }
    std::vector<uchar> others;
    for (size_t k = 0; k + 1 < counted.size(); ++k) {
        others.insert(others.end(), counted[k].begin(), counted[k].end());
    }
    std::shuffle(others.begin(), others.end(), std::mt19937(7));
    // The most common first, then one or two others: no byte repeats more than twice.
    const std::vector<uchar>& most = counted.back();
    const size_t pairs = others.size() - most.size();
    std::vector<uchar> skewed;
    for (size_t k = 0, o = 0; k < most.size(); ++k) {
        skewed.push_back(most[k]);
        for (size_t n = k < pairs ? 2 : 1; n > 0 && o < others.size(); --n) {
            skewed.push_back(others[o++]);
        }
    }
    skewed.resize((skewed.size() + 2) / 3 * 3, counted.back().front());
    const QImage uneven = rowOfDifferences(skewed);

    const std::pair<const char*, QImage> cases[] = {
        {"one colour", flat}, {"runs", runs}, {"noise", noise}, {"uneven bytes", uneven}};
    for (const auto& [name, image] : cases) {
        const QByteArray png = SharePicturePng::encode(image);
        EXPECT_EQ(decoded(png), image) << name << ": whole";
        EXPECT_EQ(decoded(streamed(image, {7, 128})), image) << name << ": band by band";
        EXPECT_LT(png.size(), qsizetype(image.width()) * image.height() * 3 + 1024) << name;
    }
    EXPECT_LT(SharePicturePng::encode(flat).size(), 8 * 1024) << "flat ground is runs";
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
