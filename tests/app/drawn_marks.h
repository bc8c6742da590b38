// Marks that must be pictures, not characters: the signs a text could hold in place of a drawn
// mark, and the ink a picture leaves where it stands.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

namespace vorlen::test {

/// Whether `text` holds a character drawn as a mark in place of a picture: the play, pause,
/// fast-forward, turning-arrow and triangle signs, the bars, the chevrons, the gear, the magnifier
/// emoji, check marks, dots and rings, crosses, or a private-use glyph.
[[maybe_unused]] inline bool holdsAMarkCharacter(const QString& text) {
    static constexpr char32_t kMarks[] = {
        0x25B6,   // ▶
        0x23F8,   // ⏸
        0x23E9,   // ⏩
        0x21BA,   // ↺
        0x21BB,   // ↻
        0x275A,   // ❚
        0x1F50D,  // 🔍
        0x25B2,   // ▲
        0x25BC,   // ▼
        0x2699,   // ⚙
        0x2921,   // ⤡
        0x2922,   // ⤢
        0xFE3F,   // ︿
        0xFE40,   // ﹀
        0x2713,   // ✓
        0x2714,   // ✔
        0x25CF,   // ●
        0x25CB,   // ○
        0x00D7,   // ×
        0x2715,   // ✕
        0x2716,   // ✖
    };
    for (const char32_t c : text.toUcs4()) {
        if (c >= 0xE000 && c <= 0xF8FF) {
            return true;
        }
        for (const char32_t mark : kMarks) {
            if (c == mark) {
                return true;
            }
        }
    }
    return false;
}

/// The buttons and labels under `root` whose text holds such a character, as "name: text".
[[maybe_unused]] inline QStringList textsWithAMarkCharacter(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        }
        if (holdsAMarkCharacter(text)) {
            out << w->objectName() + QStringLiteral(": ") + text;
        }
    }
    return out;
}

/// How many pixels of `area` in the picture differ from its first one (a mark's ink over the
/// background it stands on).
[[maybe_unused]] inline int inkIn(const QImage& image, QRect area) {
    const qreal dpr = image.devicePixelRatio();
    const QRect pixels(area.topLeft() * dpr, area.size() * dpr);
    const QColor background = QColor::fromRgba(image.pixel(pixels.topLeft()));
    int ink = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            ink += std::abs(c.lightness() - background.lightness()) > 40 ? 1 : 0;
        }
    }
    return ink;
}

}  // namespace vorlen::test
