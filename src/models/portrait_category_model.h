#pragma once

#include "models/read_result.h"

#include <QJsonObject>
#include <QList>

namespace vorlen {

struct PortraitItem;

/// One node of the personalisation questionnaire's category tree (the endpoint answers the root).
struct PortraitCategoryModel final {
    qint64 id = 0;
    QString name;
    QString title;  // heading the questionnaire shows over this category
    std::optional<QString> inputTitle;
    qint64 parentId = 0;
    qint64 level = 0;
    qint64 sort = 0;
    QList<PortraitCategoryModel> children;
    QList<PortraitItem> portraits;

    /// Every key but "input_title" and "children" is required; "portraits" must be a list of maps.
    [[nodiscard]] static ReadResult<PortraitCategoryModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PortraitCategoryModel&) const = default;
};

/// One answer offered by a category, possibly leading to a further category.
struct PortraitItem final {
    qint64 id = 0;
    QString name;
    qint64 type = 0;
    QString icon;  // icon address
    std::optional<PortraitCategoryModel> relation;

    [[nodiscard]] static ReadResult<PortraitItem> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const PortraitItem&) const = default;
};

/// The sync-socket event that asks to show the questionnaire.
struct UserPortraitWSModel final {
    std::optional<QString> uniqueId;
    std::optional<bool> isShowPortrait;

    [[nodiscard]] static ReadResult<UserPortraitWSModel> fromJson(const QJsonObject& json);
    [[nodiscard]] QJsonObject toJson() const;

    bool operator==(const UserPortraitWSModel&) const = default;
};

}  // namespace vorlen
