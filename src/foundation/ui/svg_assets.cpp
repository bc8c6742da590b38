/*
 * Renders SVG pictures to pixmaps and keeps the results in Qt's global pixmap cache. A request is
 * answered from the cache if possible; otherwise the file is read, drawn at device resolution,
 * tinted if asked and stored. Failures are not stored, so a missing picture is looked up again on
 * each call.
 */
#include "foundation/ui/svg_assets.h"

#include "foundation/theme.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace vorlen {
namespace {

QByteArray readPicture(const QString& path) {
    // Dropping the prefix lets both spellings reach the same resource; the path as given is tried
    // second.
    const QString asset = path.startsWith(QLatin1String(":/")) ? path.mid(2) : path;
    for (const QString& candidate : {QStringLiteral(":/") + asset, path}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly)) {
            return file.readAll();
        }
    }
    return {};
}

}  // namespace

QPixmap SvgAssets::pixmap(const QString& path, const QSize& size, qreal devicePixelRatio,
                          std::optional<QColor> tint) {
    // Lists paint the same few icons on every frame.
    const QString key = QStringLiteral("vorlen-icon:%1:%2x%3@%4:%5")
                            .arg(path)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(tint ? tint->name(QColor::HexArgb) : QString());
    QPixmap out;
    if (QPixmapCache::find(key, &out)) {
        return out;
    }
    const QByteArray svg = readPicture(path);
    if (svg.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size.isEmpty()) {
        return {};
    }
    // A 24 × 24 icon at ratio 1.5 gets 36 × 36 real pixels. Setting the ratio before painting lets
    // the drawing below use device-independent coordinates.
    out = QPixmap(size * devicePixelRatio);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Theme::current().colors.clear);
    QPainter painter(&out);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    if (tint) {
        // The icon's shape keeps its coverage; only its colour changes.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), *tint);
    }
    // Painting has to end before the pixmap is shared with the cache.
    painter.end();
    QPixmapCache::insert(key, out);
    return out;
}

QSize SvgAssets::naturalSize(const QString& path) {
    const QByteArray svg = readPicture(path);
    if (svg.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(svg);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

}  // namespace vorlen
