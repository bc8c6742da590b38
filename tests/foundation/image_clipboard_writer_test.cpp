/*
 * Checks how image bytes are recognised and how they are put on the clipboard. Small images are
 * encoded on the spot or byte heads are built by hand, then given to the detector or the writer.
 * The clipboard is shared by the whole process, so each writer test starts by putting a known text
 * on it and reads the outcome back from there.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>

#include "foundation/image_clipboard_writer.h"
#include "foundation/image_format_detector.h"
#include "support/test_support.h"

using namespace vorlen;

namespace {

// Takes ints because a value such as 0x89 does not fit a signed char without a cast, and the list
// form keeps zero bytes that a C string would end at.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) {
        out.append(static_cast<char>(v));
    }
    return out;
}

// Fills up with zero bytes and never shortens: a head of 4 bytes padded to 8 gets 4 zeros, one
// already longer is returned as it is.
QByteArray padded(QByteArray head, int size) {
    head.append(QByteArray(qMax(0, size - head.size()), '\0'));
    return head;
}

// Gives a plain 7 by 5 image in the named format; the unequal sides let a later check recognise it
// by size. The failed expectation does not stop the test, which would go on with whatever was
// written.
QByteArray encoded(const char* format) {
    QImage image(7, 5, QImage::Format_RGB32);
    image.fill(QColor(8, 184, 96));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return out;
}

}  // namespace

TEST(ImageFormatDetector, DetectsByLeadingBytes) {
    // The first two rows show that length counts as well as content: the first four PNG bytes
    // padded to 8 are accepted, while 7 bytes of the full signature are not. The RIFF rows pass
    // their length explicitly, since they contain zero bytes, and need WEBP complete at offset 8.
    // TIFF has two valid heads, one for each byte order, and a mix of them is refused.
    const std::vector<std::pair<QByteArray, QString>> cases{
        {padded(bytesOf({0x89, 0x50, 0x4E, 0x47}), 8), "png"},
        {bytesOf({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}), "unknown"},  // PNG needs 8 bytes
        {bytesOf({0xFF, 0xD8, 0xFF}), "unknown"},                          // fewer than 4 bytes
        {bytesOf({0xFF, 0xD8, 0xFF, 0xE0}), "jpeg"},
        {QByteArray("GIF89a"), "gif"},
        {QByteArray("GIF8"), "unknown"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), "unknown"},
        {QByteArray("RIFF\x10\0\0\0WEB", 11), "unknown"},
        {bytesOf({0x42, 0x4D}), "unknown"},
        {bytesOf({0x42, 0x4D, 0x36, 0x00}), "bmp"},
        {bytesOf({0x49, 0x49, 0x2A, 0x00}), "tiff"},
        {bytesOf({0x4D, 0x4D, 0x00, 0x2A}), "tiff"},
        {bytesOf({0x4D, 0x4D, 0x2A, 0x00}), "unknown"},
        {QByteArray(), "unknown"},
        {QByteArray("hello world"), "unknown"},
    };
    for (const auto& [bytes, format] : cases) {
        EXPECT_EQ(ImageFormatDetector::detectImageFormat(bytes), format) << bytes.toHex().toStdString();
    }
}

TEST(ImageFormatDetector, FileExtensions) {
    // Upper case is accepted, jpeg is shortened to jpg, and a name that is not known, or is empty,
    // falls back to png.
    const std::vector<std::pair<QString, QString>> cases{
        {"png", "png"}, {"jpeg", "jpg"},  {"JPG", "jpg"},     {"gif", "gif"},  {"webp", "webp"},
        {"bmp", "bmp"}, {"TIFF", "tiff"}, {"unknown", "png"}, {"heic", "png"}, {"", "png"},
    };
    for (const auto& [format, ext] : cases) {
        EXPECT_EQ(ImageFormatDetector::getFileExtension(format), ext) << format.toStdString();
    }
}

class ImageClipboardWriterTest : public ::testing::Test {
protected:
    // The text serves as a marker: it must be gone after a successful write and still there after
    // a failed one.
    void SetUp() override { QGuiApplication::clipboard()->setText("before"); }
    static const QMimeData* clip() { return QGuiApplication::clipboard()->mimeData(); }
    // Names the PNG format explicitly, so bytes in another format do not pass. Only the size is
    // compared, not the pixels.
    static bool isPngOf7x5(const QByteArray& png) {
        const QImage image = QImage::fromData(png, "PNG");
        return !image.isNull() && image.size() == QSize(7, 5);
    }
};

TEST_F(ImageClipboardWriterTest, DirectFormatsAreWrittenAsTheyAre) {
    const QByteArray png = encoded("PNG");
    auto result = test::runTask(ImageClipboardWriter::write(png, "share"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.suggestedFileName, "share.png");
    EXPECT_EQ(clip()->data("image/png"), png);
    EXPECT_FALSE(clip()->hasText());

    const QByteArray jpeg = encoded("JPEG");
    result = test::runTask(ImageClipboardWriter::write(jpeg, "photo"));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.suggestedFileName, "photo.jpg");
    EXPECT_EQ(clip()->data("image/jpeg"), jpeg);
    // Unlike BMP below, JPEG goes out alone, without a converted copy.
    EXPECT_FALSE(clip()->hasFormat("image/png"));
    EXPECT_EQ(clip()->data(ImageClipboardWriter::kFileNameMime), "photo.jpg");
}

TEST_F(ImageClipboardWriterTest, BmpKeepsItsBytesAndGetsAPngCopy) {
    const QByteArray bmp = encoded("BMP");
    const auto result = test::runTask(ImageClipboardWriter::write(bmp, "map"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.suggestedFileName, "map.bmp");
    EXPECT_EQ(clip()->data("image/bmp"), bmp);
    // The copy is compared by decoding it, because the encoder's exact bytes are not fixed by the
    // test.
    EXPECT_TRUE(isPngOf7x5(clip()->data("image/png")));
}

TEST_F(ImageClipboardWriterTest, UnknownButDecodableDataBecomesOnlyAPng) {
    const QByteArray ppm = encoded("PPM");
    // Guards the premise: if the detector learned this format, the test would no longer take the
    // path for unknown data.
    ASSERT_EQ(ImageFormatDetector::detectImageFormat(ppm), "unknown");
    const auto result = test::runTask(ImageClipboardWriter::write(ppm, "export"));
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.suggestedFileName, "export.png");
    EXPECT_TRUE(isPngOf7x5(clip()->data("image/png")));
    // The original bytes must not be offered next to the PNG, so exactly one image type may
    // remain.
    EXPECT_EQ(clip()->formats().filter("image/").size(), 1);
}

TEST_F(ImageClipboardWriterTest, UndecodableDataFailsAndLeavesTheClipboard) {
    const std::vector<QByteArray> inputs{
        QByteArray("not an image at all"),
        QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20),
        padded(bytesOf({0x42, 0x4D}), 40),  // claims BMP, cannot be decoded
        QByteArray(),
    };
    // The third input passes the detector as bmp and fails only at decoding, yet has to end in the
    // same error as data that was never recognised.
    for (const QByteArray& bytes : inputs) {
        const auto result = test::runTask(ImageClipboardWriter::write(bytes, "x"));
        EXPECT_FALSE(result.ok) << bytes.toHex().toStdString();
        EXPECT_EQ(result.error, "无法识别图片格式");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    }
}

TEST_F(ImageClipboardWriterTest, WebpAndTiffGetAPngCopyWhenTheCodecsKnowThem) {
    for (const char* format : {"WEBP", "TIFF"}) {
        // Qt lists its format names in lower case, and which codecs are present depends on the
        // installed plugins.
        if (!QImageWriter::supportedImageFormats().contains(QByteArray(format).toLower())) {
            GTEST_SKIP() << "no codec for " << format;
        }
        const QByteArray bytes = encoded(format);
        // The detected name serves below as file extension and as MIME subtype; that works for
        // webp and tiff, where the two agree, but would not for jpeg with its jpg extension.
        const QString detected = ImageFormatDetector::detectImageFormat(bytes);
        const auto result = test::runTask(ImageClipboardWriter::write(bytes, "pic"));
        ASSERT_TRUE(result.ok) << format;
        EXPECT_EQ(result.suggestedFileName, "pic." + detected);
        EXPECT_EQ(clip()->data("image/" + detected), bytes);
        EXPECT_TRUE(isPngOf7x5(clip()->data("image/png")));
    }
}
