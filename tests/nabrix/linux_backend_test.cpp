/*
 * Puts content on the Qt application clipboard, reads it back through NabrixPlugin::ReadClipboard
 * with a LinuxClipboardBackend, and checks the reply. A filled clipboard gives a map with a type,
 * the data and a dataSize, whose unit depends on the type; an empty one gives plain false. The
 * process-wide clipboard is the only state the tests share, so the fixture clears it after each
 * one. A QGuiApplication has to exist before any of them runs.
 */
#include "linux_clipboard_backend.h"
#include "nabrix_plugin.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using nabrix::LinuxClipboardBackend;
using nabrix::NabrixPlugin;
using vorlen::plugin::EncodableList;
using vorlen::plugin::EncodableMap;
using vorlen::plugin::EncodableValue;

namespace {

// Hands content over to the clipboard, which owns it from then on, so callers pass a fresh object
// and never delete it. A reply that is not a map comes back as an empty map instead of a null
// dereference.
EncodableMap readClipboard(QMimeData* content) {
    QGuiApplication::clipboard()->setMimeData(content);
    LinuxClipboardBackend backend;
    const EncodableValue reply = NabrixPlugin::ReadClipboard(backend);
    const auto* map = reply.getIf<EncodableMap>();
    return map != nullptr ? *map : EncodableMap{};
}

class LinuxClipboardBackendTest : public ::testing::Test {
protected:
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
};

}  // namespace

TEST_F(LinuxClipboardBackendTest, TextComesBackAsText) {
    auto* content = new QMimeData;
    content->setText(QStringLiteral("\u4F60\u597D"));
    const auto map = readClipboard(content);
    EXPECT_EQ(map.at("type"), EncodableValue("text"));
    EXPECT_EQ(map.at("data"), EncodableValue("\xE4\xBD\xA0\xE5\xA5\xBD"));
    // Two characters of three UTF-8 bytes each: the size counts bytes, not characters.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(6)));
}

TEST_F(LinuxClipboardBackendTest, HtmlComesBackAsItsFragmentWithTheText) {
    auto* content = new QMimeData;
    content->setHtml(QStringLiteral("<p>\u4F60 <b>x</b></p>"));
    content->setText(QStringLiteral("\u4F60 x"));
    const auto map = readClipboard(content);
    EXPECT_EQ(map.at("type"), EncodableValue("html"));
    EXPECT_EQ(map.at("data"), EncodableValue(EncodableMap{{"formatted", "<p>\xE4\xBD\xA0 <b>x</b></p>"},
                                                          {"plainText", "\xE4\xBD\xA0 x"}}));
    // 3 for the opening tag, 3 for the Chinese character, 1 for the space, 8 for the bold x, 4 for
    // the closing tag.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(19)));  // UTF-8 bytes of the fragment
    EXPECT_EQ(map.at("plainText"), EncodableValue("\xE4\xBD\xA0 x"));
}

TEST_F(LinuxClipboardBackendTest, FileUrlsComeBackAsThePathList) {
    auto* content = new QMimeData;
    content->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt")),
                      QUrl::fromLocalFile(QStringLiteral("/tmp/\u6587\u4EF6.docx"))});
    const auto map = readClipboard(content);
    EXPECT_EQ(map.at("type"), EncodableValue("file"));
    EXPECT_EQ(map.at("data"),
              EncodableValue(EncodableList{"/tmp/b.txt", "/tmp/\xE6\x96\x87\xE4\xBB\xB6.docx"}));
    // For files the size is the number of paths.
    EXPECT_EQ(map.at("dataSize"), EncodableValue(int32_t(2)));

    // A web link is not a dropped file; its text is what remains.
    auto* link = new QMimeData;
    // No text is set here; QMimeData offers its URL list as text when it has none of its own.
    link->setUrls({QUrl(QStringLiteral("https://example.com/"))});
    const auto linkMap = readClipboard(link);
    EXPECT_EQ(linkMap.at("type"), EncodableValue("text"));
}

TEST_F(LinuxClipboardBackendTest, RtfAndImagesComeBackByKind) {
    auto* rtf = new QMimeData;
    rtf->setData(QStringLiteral("application/rtf"), QByteArrayLiteral("{\\rtf1 x}"));
    // Text is set beside the RTF to show that RTF wins and the text becomes its plainText.
    rtf->setText(QStringLiteral("x"));
    const auto rtfMap = readClipboard(rtf);
    EXPECT_EQ(rtfMap.at("type"), EncodableValue("rtf"));
    EXPECT_EQ(rtfMap.at("data"),
              EncodableValue(EncodableMap{{"formatted", "{\\rtf1 x}"}, {"plainText", "x"}}));

    auto* image = new QMimeData;
    QImage pixels(4, 4, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    image->setImageData(pixels);
    image->setText(QStringLiteral("caption"));
    const auto imageMap = readClipboard(image);
    EXPECT_EQ(imageMap.at("type"), EncodableValue("image"));
    // The reply carries a fixed marker and size 0 instead of pixels, and the image wins over the
    // caption.
    EXPECT_EQ(imageMap.at("data"), EncodableValue("bitmap_data"));
    EXPECT_EQ(imageMap.at("dataSize"), EncodableValue(int32_t(0)));
}

TEST_F(LinuxClipboardBackendTest, AnEmptyClipboardGivesFalse) {
    QGuiApplication::clipboard()->clear();
    LinuxClipboardBackend backend;
    // Called directly because readClipboard would turn false into an empty map.
    EXPECT_EQ(NabrixPlugin::ReadClipboard(backend), EncodableValue(false));
}
