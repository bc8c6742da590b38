#pragma once

#include <QColor>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace vorlen::test::shots {

/// The colours of `region` (the whole picture when empty), each channel rounded to 16 steps so
/// that antialiasing does not count as content.
inline QSet<QRgb> coloursIn(const QImage& picture, QRect region = {}) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect r = (region.isEmpty() ? image.rect() : region).intersected(image.rect());
    QSet<QRgb> colours;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            colours.insert(qRgba(qRed(c) & 0xf0, qGreen(c) & 0xf0, qBlue(c) & 0xf0, qAlpha(c) & 0xf0));
            if (colours.size() > 64) {
                return colours;
            }
        }
    }
    return colours;
}

/// Nothing drawn in `region`: one flat colour (or none, for an empty picture or region).
inline bool isBlank(const QImage& picture, QRect region = {}) {
    return picture.isNull() || coloursIn(picture, region).size() <= 1;
}

/// The share of `region`'s pixels that differ from `backdrop` by more than a little in a channel:
/// how much of a region shows something other than a flat fill (a dimmed window, a background).
inline double shareOtherThan(const QImage& picture, QRect region, QColor backdrop) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    constexpr int kTolerance = 12;
    qint64 other = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            if (std::abs(qRed(c) - backdrop.red()) > kTolerance ||
                std::abs(qGreen(c) - backdrop.green()) > kTolerance ||
                std::abs(qBlue(c) - backdrop.blue()) > kTolerance) {
                ++other;
            }
        }
    }
    return double(other) / double(qint64(r.width()) * r.height());
}

/// The colour most of `region` has (a background, a dimming layer).
inline QColor dominantColour(const QImage& picture, QRect region) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect r = region.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); x += 2) {
            ++counts[line[x] | 0xff000000u];
        }
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// Where a part of a window stands in its picture, and what it shows there.

/// Where `part` stands in `within`'s coordinates: through their parents when `within` is the part
/// or one of its ancestors, else through the screen (a dialog that is a window of its own, drawn
/// over `within` by `composed`).
template <typename Part, typename Within>
QPoint originOf(const Part* part, const Within* within) {
    if (within->isAncestorOf(part)) {  // true for the part itself too
        return part->mapTo(within, QPoint());
    }
    return within->mapFromGlobal(part->mapToGlobal(QPoint()));
}

/// Where `part` lies in a picture of `within`, the part itself, one of its ancestors or a window
/// drawn over it.
template <typename Part, typename Within>
QRect areaOf(const Part* part, const Within* within) {
    return QRect(originOf(part, within), part->size());
}

/// The share of `region` in some other colour than the one most of it has: the text and marks
/// on a control or a card over its own fill (0 for a flat fill or an empty region).
inline double inkShare(const QImage& picture, QRect region) {
    if (region.intersected(picture.rect()).isEmpty()) {
        return 0;
    }
    return shareOtherThan(picture, region, dominantColour(picture, region));
}

/// How many pixels of `region` show `colour`, within `tolerance` in each channel: a highlight,
/// a badge or a brand colour drawn where it belongs.
inline int pixelsOf(const QImage& picture, QRect region, QColor colour, int tolerance = 12) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect r = region.intersected(image.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            count += std::abs(qRed(c) - colour.red()) <= tolerance &&
                             std::abs(qGreen(c) - colour.green()) <= tolerance &&
                             std::abs(qBlue(c) - colour.blue()) <= tolerance
                         ? 1
                         : 0;
        }
    }
    return count;
}

/// The names of `parts` (widgets inside `within`, which `picture` shows) with less than `least`
/// of their area inked: the parts that should show something and are blank; "missing" for none.
template <typename Within, typename Parts>
QStringList undrawnParts(const QImage& picture, const Within* within, const Parts& parts,
                         double least = 0.01) {
    QStringList undrawn;
    for (const auto* part : parts) {
        if (!part) {
            undrawn << QStringLiteral("missing");
        } else if (!part->isVisible() || inkShare(picture, areaOf(part, within)) < least) {
            undrawn << (part->objectName().isEmpty() ? QString::fromLatin1(part->metaObject()->className())
                                                     : part->objectName());
        }
    }
    return undrawn;
}

/// Saves the picture for review when $VORLEN_SCREENSHOT_DIR names a folder; true when it is not
/// set or the picture was written.
inline bool saveForReview(const QImage& picture, const QString& fileName) {
    const QString dir = qEnvironmentVariable("VORLEN_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return true;
    }
    return QDir().mkpath(dir) && picture.save(QDir(dir).filePath(fileName));
}

// ---- Where a control stands in a picture, and whether it shows ink ----

/// Where `w` stands in `picture`, a grab of `top` (one of `w`'s ancestors, `w` itself, or a window
/// `composed` drew over it), in the picture's own pixels, clipped to the picture. A template so
/// that this header needs no widgets.
template <class Shown, class Top>
QRect regionOf(const Shown* w, const Top* top, const QImage& picture) {
    const qreal ratio = picture.devicePixelRatio();
    const QRect logical(originOf(w, top), w->size());
    const QRect scaled(
        QPoint(qRound(logical.left() * ratio), qRound(logical.top() * ratio)),
        QPoint(qRound((logical.right() + 1) * ratio) - 1, qRound((logical.bottom() + 1) * ratio) - 1));
    return scaled.intersected(picture.rect());
}

/// The share of `region`'s pixels within `tolerance` of `colour` in every channel.
inline double shareNear(const QImage& picture, QRect region, QColor colour, int tolerance = 24) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty()) {
        return 0;
    }
    qint64 near = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            near += std::abs(qRed(c) - colour.red()) <= tolerance &&
                    std::abs(qGreen(c) - colour.green()) <= tolerance &&
                    std::abs(qBlue(c) - colour.blue()) <= tolerance;
        }
    }
    return double(near) / double(qint64(r.width()) * r.height());
}

/// `dialog`, a window of its own over `home` whose barrier lets the window show through, drawn
/// over `home`'s picture where it stands, as a compositor shows the two.
template <class Home, class Dialog>
QImage composed(Home* home, Dialog* dialog) {
    QPixmap shot = home->grab();
    QPainter painter(&shot);
    painter.drawPixmap(home->mapFromGlobal(dialog->mapToGlobal(QPoint())), dialog->grab());
    painter.end();
    return shot.toImage();
}

}  // namespace vorlen::test::shots
