#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen {

/// A viewpoint from which a recording can be summarised.
struct ViewpointModel final {
    qint64 id = 0;
    QString name;
    qint64 sceneId = 0;
    QString iconPath;
    qint64 llmHandlerId = 0;  // the AI handler that writes summaries from this viewpoint
    qint64 status = 0;
    qint64 isDefault = 0;  // 1 for the scene's default viewpoint
    QString createdAt;
    QString updatedAt;

    /// Integers strictly (absent or null give 0), texts strictly (absent or null give "").
    static ReadResult<ViewpointModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const ViewpointModel&) const = default;
};

/// The scene the server recognised in a recording ("scene_data").
struct RecordSceneModel final {
    qint64 id = 0;
    QString name;
    QString iconPath;
    qint64 status = 0;
    qint64 isShow = 0;  // 1 when the user is to choose a viewpoint
    QString createdAt;
    QString updatedAt;
    std::optional<QList<ViewpointModel>> perspectiveList;

    static ReadResult<RecordSceneModel> fromJson(const QJsonObject& o);
    /// Every key; the viewpoint list as a list, or null when unset.
    [[nodiscard]] QJsonObject toJson() const;
    /// "is_show" is 1 and there is at least one viewpoint.
    [[nodiscard]] bool needViewpointSelection() const;
    bool operator==(const RecordSceneModel&) const = default;
};

}  // namespace vorlen
