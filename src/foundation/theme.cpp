#include "foundation/theme.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace vorlen {

int Theme::fontPx(int px) const {
    return std::max(1, static_cast<int>(std::lround(px * textScale)));
}

QFont Theme::font(int px, bool bold) const {
    QFont f = QGuiApplication::font();
    f.setPixelSize(fontPx(px));
    f.setBold(bold);
    return f;
}

const Theme& Theme::current() {
    static const Theme theme;
    return theme;
}

QString Theme::css(const QColor& colour) {
    if (colour.alpha() == 255) {
        return colour.name();
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

}  // namespace vorlen
