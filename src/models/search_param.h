#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

enum class SearchType { custom };
enum class SortOrder { desc };

/// The query of the server search of notes.
struct SearchParam final {
    qint64 page = 1;
    qint64 size = 20;
    QString query;
    SearchType searchType = SearchType::custom;
    bool enableHighlight = true;
    bool enableTypeStats = false;
    SortOrder sortOrder = SortOrder::desc;
    std::optional<qint64> filterType;              // note type number
    std::optional<QString> filterTags;             // tag name
    std::optional<QString> filterCreateTimeStart;  // "yyyy-MM-dd HH:mm:ss"
    std::optional<QString> filterCreateTimeEnd;
    std::optional<QString> filterFolderId;
    std::optional<bool> filterHasNoTags;

    /// The query map, keys in ascending code-unit order; filters only when set.
    [[nodiscard]] QJsonObject toJson() const;
};

}  // namespace vorlen
