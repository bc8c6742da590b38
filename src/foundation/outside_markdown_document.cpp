#include "foundation/outside_markdown_document.h"

#include <QImage>
#include <QTextBlock>
#include <QTextCursor>

#include <vector>

namespace vorlen {

void OutsideMarkdownDocument::setOutsideMarkdown(const QString& markdown, MarkdownFeatures features) {
    setMarkdown(markdown, features | MarkdownNoHTML);
    replacePicturesByAltText();
}

void OutsideMarkdownDocument::setOutsideHtml(const QString& html) {
    setHtml(html);
    replacePicturesByAltText();
}

QVariant OutsideMarkdownDocument::loadResource(int, const QUrl&) {
    // Never the base class: it reads the named file when nothing else answers. A null picture
    // would make the painter try the name as a file too, so the answer is one clear pixel.
    static const QImage kNothing = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        return image;
    }();
    return kNothing;
}

void OutsideMarkdownDocument::replacePicturesByAltText() {
    struct Picture {
        int position;
        int length;
        QTextCharFormat format;
        QString alt;
    };
    std::vector<Picture> pictures;
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) {
                continue;
            }
            QTextCharFormat text = fragment.charFormat();
            const QString alt = text.property(QTextFormat::ImageAltText).toString();
            text.setObjectType(QTextFormat::NoObject);
            for (int key : {int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                            int(QTextFormat::ImageHeight), int(QTextFormat::ImageTitle),
                            int(QTextFormat::ImageAltText), int(QTextFormat::ImageQuality)}) {
                text.clearProperty(key);
            }
            pictures.push_back({fragment.position(), fragment.length(), text, alt});
        }
    }
    // From the end, so earlier positions stay right while text replaces each picture.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        QTextCursor cursor(this);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->alt, it->format);
    }
}

}  // namespace vorlen
