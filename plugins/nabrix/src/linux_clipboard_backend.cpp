/*
 * Reads the desktop clipboard through Qt and presents it in the shape of the Windows formats. A
 * successful open borrows the clipboard's QMimeData, and the availability check and the reads use
 * that pointer until close drops it; outside that span they answer false or nullopt. Each data
 * read repeats the availability check first, so it can be called on its own. The two text
 * conversions need no open clipboard.
 */
#include "linux_clipboard_backend.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <string>

namespace nabrix {

namespace {

// When both names are offered, the first one is read.
const QString kRtfTypes[] = {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")};

// All or nothing: one web link among the files makes the list fail, and so does an empty list, so
// such a clipboard is not offered as dropped files.
bool allLocalFiles(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return false;
    for (const auto& url : urls) {
        if (!url.isLocalFile())
            return false;
    }
    return true;
}

// The explicit size keeps NUL bytes inside the data, where a plain C string would end early.
std::string toStd(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

bool LinuxClipboardBackend::open() {
    // The toolkit's clipboard exists only inside a GUI application.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return false;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return false;
    // The clipboard keeps ownership, and Qt may invalidate the pointer once control returns to the
    // event loop, so it must not be kept past the read. A null pointer still counts as opened;
    // every format is then absent.
    _mime = clipboard->mimeData(QClipboard::Clipboard);
    _open = true;
    return true;
}

void LinuxClipboardBackend::close() {
    _mime = nullptr;
    _open = false;
}

bool LinuxClipboardBackend::isFormatAvailable(ClipboardFormat format) {
    if (!_open || _mime == nullptr)
        return false;
    switch (format) {
        case ClipboardFormat::Html:
            return _mime->hasHtml();
        case ClipboardFormat::Rtf:
            return _mime->hasFormat(kRtfTypes[0]) || _mime->hasFormat(kRtfTypes[1]);
        case ClipboardFormat::Bitmap:
        case ClipboardFormat::Dib:
            return _mime->hasImage();
        case ClipboardFormat::HDrop:
            return _mime->hasUrls() && allLocalFiles(_mime->urls());
        case ClipboardFormat::UnicodeText:
            return _mime->hasText();
        case ClipboardFormat::Text:
            return false;
    }
    return false;
}

std::optional<std::string> LinuxClipboardBackend::readBlock(ClipboardFormat format) {
    if (!isFormatAvailable(format))
        return std::nullopt;
    if (format == ClipboardFormat::Html)
        return windowsHtmlFormat(toStd(_mime->html().toUtf8()));
    if (format == ClipboardFormat::Rtf) {
        const QString type = _mime->hasFormat(kRtfTypes[0]) ? kRtfTypes[0] : kRtfTypes[1];
        return toStd(_mime->data(type));
    }
    // Image, file and Unicode formats can pass the check above but have no byte block here.
    return std::nullopt;
}

std::optional<std::u16string> LinuxClipboardBackend::readUnicodeBlock() {
    if (!isFormatAvailable(ClipboardFormat::UnicodeText))
        return std::nullopt;
    return _mime->text().toStdU16String();
}

std::optional<std::vector<std::string>> LinuxClipboardBackend::readDroppedFiles() {
    if (!isFormatAvailable(ClipboardFormat::HDrop))
        return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& url : _mime->urls())
        paths.push_back(toStd(QDir::toNativeSeparators(url.toLocalFile()).toUtf8()));
    return paths;
}

// Qt substitutes a replacement for units it cannot convert, so the result is never nullopt.
std::optional<std::string> LinuxClipboardBackend::utf16ToUtf8(std::u16string_view text) {
    return toStd(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toUtf8());
}

std::optional<std::string> LinuxClipboardBackend::ansiToUtf8(std::string_view text) {
    return toStd(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())).toUtf8());
}

// Offsets count bytes from the start of the header. The header takes 105 bytes and the prefix 36,
// so for the 8 bytes of "<b>x</b>" the fragment runs from 141 to 149, and EndHTML is 149 + 36 =
// 185.
std::string LinuxClipboardBackend::windowsHtmlFormat(const std::string& html) {
    static const std::string prefix = "<html>\r\n<body>\r\n<!--StartFragment-->";
    static const std::string suffix = "<!--EndFragment-->\r\n</body>\r\n</html>";
    // Ten-digit offsets keep the header's length fixed, so it can be counted before it is written.
    const auto header = [](size_t startHtml, size_t endHtml, size_t startFragment, size_t endFragment) {
        const auto digits = [](size_t n) {
            std::string text = std::to_string(n);
            // The size test keeps the unsigned subtraction from wrapping for numbers longer than
            // ten digits.
            return std::string(text.size() < 10 ? 10 - text.size() : 0, '0') + text;
        };
        return "Version:0.9\r\nStartHTML:" + digits(startHtml) + "\r\nEndHTML:" + digits(endHtml) +
               "\r\nStartFragment:" + digits(startFragment) + "\r\nEndFragment:" + digits(endFragment) +
               "\r\n";
    };
    // Measured with zeros: the real offsets are padded to the same width, so the length still
    // holds when they are filled in.
    const size_t headerSize = header(0, 0, 0, 0).size();
    const size_t startFragment = headerSize + prefix.size();
    const size_t endFragment = startFragment + html.size();
    return header(headerSize, endFragment + suffix.size(), startFragment, endFragment) + prefix + html +
           suffix;
}

std::unique_ptr<ClipboardBackend> CreatePlatformClipboardBackend() {
    return std::make_unique<LinuxClipboardBackend>();
}

}  // namespace nabrix
