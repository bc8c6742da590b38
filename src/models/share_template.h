#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace vorlen {

/// The colours of one share-card design.
struct ShareTemplateStyle final {
    QColor textColor;
    QList<QColor> gradientColors;  // outer background, top-left to bottom-right
    QColor cardColor;              // the inner panel holding the note
    QColor cardBorderColor;        // a border 1 wide
    QColor dividerColor;           // the line above the footer
    bool operator==(const ShareTemplateStyle&) const = default;
};

/// The six built-in share-card designs, in order.
enum class ShareTemplateEnum { template1, template2, template3, template4, template5, template6 };

namespace share_template {

/// All designs in order.
[[nodiscard]] QList<ShareTemplateEnum> all();
/// "ic_share_template1.png" to "ic_share_template6.png".
[[nodiscard]] QString thumbnail(ShareTemplateEnum t);
/// A new style with the design's five colours.
[[nodiscard]] ShareTemplateStyle style(ShareTemplateEnum t);

}  // namespace share_template
}  // namespace vorlen
