#include "foundation/ui/svg_assets.h"

#include "foundation/theme.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace vorlen {
namespace {

QByteArray hex(const QColor& colour) {
    return colour.name().toLatin1();
}

QByteArray circleIcon(const QColor& color, const char* mark) {
    return QByteArray(
               R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill=")") +
           hex(color) + R"("/><g stroke=")" + hex(Theme::current().colors.onDark) +
           R"(" stroke-width="2" stroke-linecap="round" fill="none">)" + mark + "</g></svg>";
}

const QHash<QString, QByteArray>& embedded() {
    const ThemeColors& c = Theme::current().colors;
    static const QHash<QString, QByteArray> assets{
        {QStringLiteral("assets/toast/close-circle.svg"),
         circleIcon(c.dangerRed, R"(<path d="M8.5 8.5l7 7M15.5 8.5l-7 7"/>)")},
        {QStringLiteral("assets/toast/info-circle.svg"),
         circleIcon(c.blue, R"(<path d="M12 11v6M12 7.5v.5"/>)")},
        {QStringLiteral("assets/toast/exclamation-circle.svg"),
         circleIcon(c.warningOrange, R"(<path d="M12 7v6M12 16.5v.5"/>)")},
        {QStringLiteral("assets/toast/check-circle.svg"),
         circleIcon(c.brandGreen, R"(<path d="M7.5 12.5l3 3 6-6"/>)")},
        {QStringLiteral("assets/ic_noData.svg"),
         R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 40"><rect x="6" y="8" width="52" height="28" rx="4" fill=")" +
             hex(c.placeholderFill) + R"("/><rect x="14" y="16" width="24" height="4" rx="2" fill=")" +
             hex(c.placeholderBar) + R"("/><rect x="14" y="24" width="36" height="4" rx="2" fill=")" +
             hex(c.placeholderBar) + R"("/></svg>)"},
    };
    return assets;
}

}  // namespace

QPixmap SvgAssets::pixmap(const QString& path, const QSize& size, qreal devicePixelRatio) {
    QByteArray svg = embedded().value(path);
    if (svg.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        svg = file.readAll();
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || size.isEmpty()) {
        return {};
    }
    QPixmap out(size * devicePixelRatio);
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Theme::current().colors.clear);
    QPainter painter(&out);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return out;
}

}  // namespace vorlen
