#include "foundation/ui/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace vorlen {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* richLabel(const QString& html, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    return label;
}

QString plainToolTip(const QString& text) {
    // Without '<' or '&' nothing is taken for markup; otherwise escaped and wrapped in a
    // paragraph, so that the tool tip reads it as rich text that shows the characters literally.
    if (!text.contains(u'<') && !text.contains(u'&')) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace vorlen
