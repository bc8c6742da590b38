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
        {QStringLiteral("assets/svg/ic_dialog_warning.svg"),
         circleIcon(c.dangerRed, R"(<path d="M12 7v6M12 16.5v.5"/>)")},
        {QStringLiteral("assets/svg/ic_warning.svg"),
         QByteArray(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 60 60"><path d="M30 6L56 52H4z" fill=")" +
             hex(c.warningOrange) + R"(" stroke=")" + hex(c.warningOrange) +
             R"(" stroke-width="4" stroke-linejoin="round"/><path d="M30 22v16M30 44v1" stroke=")" +
             hex(c.onDark) + R"(" stroke-width="5" stroke-linecap="round"/></svg>)")},
        {QStringLiteral("assets/svg/ic_closeWindow.svg"),
         QByteArray(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 14 14"><path d="M2 2l10 10M12 2L2 12" stroke=")" +
             hex(c.closeIcon) + R"(" stroke-width="1.6" stroke-linecap="round"/></svg>)")},
        {QStringLiteral("assets/svg/ic_close.svg"),
         QByteArray(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 18 18"><path d="M4 4l10 10M14 4L4 14" stroke=")" +
             hex(c.iconGrey) + R"(" stroke-width="1.6" stroke-linecap="round"/></svg>)")},
        // Stands in for the customer-service code picture, which is not part of this source tree.
        {QStringLiteral("assets/ic_talk_us.jpg"),
         QByteArray(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 27 27"><rect width="27" height="27" fill=")" +
             hex(c.surface) + R"("/><g fill=")" + hex(c.primaryText) +
             R"("><rect x="1" y="1" width="7" height="7"/><rect x="19" y="1" width="7" height="7"/><rect x="1" y="19" width="7" height="7"/><rect x="11" y="11" width="5" height="5"/><rect x="19" y="19" width="3" height="3"/><rect x="11" y="2" width="3" height="3"/><rect x="2" y="11" width="3" height="3"/></g></svg>)")},
        {QStringLiteral("assets/svg/ic_noNetWork.svg"),
         circleIcon(c.iconGrey, R"(<path d="M7 10.5a7 7 0 0 1 10 0M9.5 13a3.5 3.5 0 0 1 5 0M12 16v.5"/>)")},
        {QStringLiteral("assets/svg/ic_more.svg"),
         QByteArray(
             R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g fill=")" + hex(c.black) +
             R"("><circle cx="3" cy="8" r="1.5"/><circle cx="8" cy="8" r="1.5"/><circle cx="13" cy="8" r="1.5"/></g></svg>)")},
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
