#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace vorlen::test {

/// The shown labels under `root` that stand for a picture (no text) yet hold none: a picture
/// whose file did not load leaves such a label, drawn as an empty gap. Each is named by its
/// object name and its place in `root`.
inline QStringList emptyPictureLabels(QWidget* root) {
    QStringList empty;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->text().isEmpty() || label->width() < 8 || label->height() < 8) {
            continue;
        }
        if (label->pixmap().isNull() && !label->movie()) {
            const QPoint at = label->mapTo(root, QPoint());
            empty << QStringLiteral("%1@%2,%3").arg(label->objectName()).arg(at.x()).arg(at.y());
        }
    }
    return empty;
}

}  // namespace vorlen::test
