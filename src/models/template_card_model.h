#pragma once

#include "models/model_read.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// One writing-template card.
struct TemplateCardModel final {
    std::optional<qint64> id;
    std::optional<QString> title;
    std::optional<QString> subtitle;
    std::optional<QString> subtitleAlias;
    std::optional<QString> emoji;
    std::optional<QString> iconPath;
    std::optional<QString> content;
    std::optional<qint64> isSystem;  // built-in card
    std::optional<qint64> userId;
    std::optional<qint64> display;
    std::optional<qint64> cateId;  // its category
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    /// Every value strictly as its type, or null.
    static ReadResult<TemplateCardModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const TemplateCardModel&) const = default;
};

/// One category of writing templates.
struct TemplateCategoryModel final {
    std::optional<qint64> id;
    std::optional<QString> name;
    std::optional<qint64> type;
    std::optional<qint64> isDeleted;
    std::optional<qint64> sort;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;

    static ReadResult<TemplateCategoryModel> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const TemplateCategoryModel&) const = default;
};

/// The query asking the server to write a new note from a template card.
struct GenerateRewriteParams final {
    qint64 cardId = 0;
    QString sonBlockUniqueId;         // the new note, already added locally as an append record
    std::optional<QString> uniqueId;  // the source note

    /// {"card_id", "son_block_unique_id", "unique_id"}.
    [[nodiscard]] QJsonObject toJson() const;
};

}  // namespace vorlen
