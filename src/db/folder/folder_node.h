#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vorlen::db {

/// One node of the built folder tree.
struct FolderNode final {
    qint64 id = 0;
    QString uniqueId;
    QString name;
    qint64 parentId = 0;
    qint64 userId = 0;
    QString path;
    qint64 level = 1;
    qint64 filesNumber = 0;
    qint64 isPinned = 0;
    qint64 sort = 0;
    QDateTime createdAt;
    std::optional<QDateTime> updatedAt;
    QList<FolderNode> children;
    bool expanded = false;
    bool selected = false;
};

/// The node form the left navigation shows.
struct FolderItem final {
    QString id;  // decimal text of the folder id
    QString name;
    qint64 count = 0;
    bool expanded = false;
    bool selected = false;
    QList<FolderItem> children;
    QString uniqueId;
    qint64 level = 1;
    qint64 parentId = 0;

    [[nodiscard]] bool hasChildren() const { return !children.isEmpty(); }
};

}  // namespace vorlen::db
