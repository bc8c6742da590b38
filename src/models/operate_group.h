#pragma once

#include "models/model_enums.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// One entry of a note's operation menu or of a filter list.
struct OperateItem final {
    QString label;
    QString value;                // the action or filter key the handler switches on
    std::optional<QString> icon;  // asset path
    std::optional<QColor> textColor;
    std::optional<QColor> iconColor;
    bool isDivider = false;
    std::optional<char32_t> iconData;  // a glyph of the application's icon font, used instead of icon

    /// {"label", "value", "icon"}.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const OperateItem&) const = default;
};

/// One titled group of entries in a note's operation menu.
struct OperateGroup final {
    std::optional<QString> title;  // "AI功能", "整理", "导出"; shown when present and not empty
    QList<OperateItem> items;
    OperateGroupLayout layout = OperateGroupLayout::vertical;
    bool operator==(const OperateGroup&) const = default;
};

}  // namespace vorlen
