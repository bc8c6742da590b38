/*
 * Reads a folder with its sub-folders from JSON and writes it as a nested server form or a flat
 * table row. fromJson and childList call each other, so every level is read by the same rules, and
 * toJson recurses the same way on output. Sub-folders sent as a real list must be readable or the
 * whole read fails, while those sent as JSON text are dropped on a fault.
 */
#include "models/folder_create_sync_model.h"

#include "models/model_json.h"
#include "models/required_reads.h"

#include <QJsonArray>
#include <QStringList>

namespace vorlen {

using model_json::orNull;

namespace {

// All or nothing: the first bad entry discards the folders already read. As the failure climbs
// through each fromJson, a fault three levels down also fails the top folder, unless a level in
// between sent its children as text.
ReadResult<QList<FolderCreateSyncModel>> childList(const QJsonArray& array) {
    QList<FolderCreateSyncModel> out;
    for (const QJsonValue& e : array) {
        if (!e.isObject()) {
            return ReadResult<QList<FolderCreateSyncModel>>::failure(
                {QStringLiteral("children"), QStringLiteral("list of maps"), json::kindName(e)});
        }
        auto child = FolderCreateSyncModel::fromJson(e.toObject());
        if (!child.ok()) {
            // The child's error is passed on unchanged, so it names the child's key but not which
            // child it was.
            return ReadResult<QList<FolderCreateSyncModel>>::failure(child.error());
        }
        out.append(std::move(child).value());
    }
    return ReadResult<QList<FolderCreateSyncModel>>::success(std::move(out));
}

// Children given as JSON text: anything short of a readable list gives none.
std::optional<QList<FolderCreateSyncModel>> childrenFromText(const QString& text) {
    // The text [] gives an empty list, while {} or broken text gives none. A list of five folders
    // with one unreadable gives none as well, not the other four.
    const auto parsed = json::parse(text.toUtf8());
    if (!parsed || !parsed->isArray()) {
        return std::nullopt;
    }
    auto list = childList(parsed->toArray());
    return list.ok() ? std::optional(std::move(list).value()) : std::nullopt;
}

}  // namespace

ReadResult<FolderCreateSyncModel> FolderCreateSyncModel::fromJson(const QJsonObject& json) {
    json::Reader r(json);
    FolderCreateSyncModel f;
    f.id = r.strictInt(QStringLiteral("id"));
    // value_or supplies defaults for absent keys: pid 0, level 1, empty unique_id and name. It
    // does not hide a wrong kind, which the reader remembers until the r.ok() check below.
    f.pid = r.strictInt(QStringLiteral("pid")).value_or(0);
    f.user_id = r.strictInt(QStringLiteral("user_id"));
    f.unique_id = r.strictString(QStringLiteral("unique_id")).value_or(QString());
    f.name = r.strictString(QStringLiteral("name")).value_or(QString());
    f.level = r.strictInt(QStringLiteral("level")).value_or(1);
    f.is_recycle = r.strictInt(QStringLiteral("is_recycle"));
    f.is_pinned = r.strictInt(QStringLiteral("is_pinned"));
    f.path = r.strictString(QStringLiteral("path"));
    f.files_number = r.strictInt(QStringLiteral("files_number"));
    f.sort = r.strictInt(QStringLiteral("sort"));
    f.created_at = r.strictString(QStringLiteral("created_at"));
    f.updated_at = r.strictString(QStringLiteral("updated_at"));
    f.update_time = r.strictInt(QStringLiteral("update_time"));
    // Must come before the children are read, so that no subtree is parsed for a folder that has
    // already failed.
    if (!r.ok()) {
        return ReadResult<FolderCreateSyncModel>::failure(*r.error());
    }
    // Taken from the object directly because both a list and a text are accepted, which a strict
    // read of one kind would refuse. Null, a missing key or another kind leaves children unset
    // without a failure.
    const QJsonValue children = json.value(QStringLiteral("children"));
    if (children.isArray()) {
        auto list = childList(children.toArray());
        if (!list.ok()) {
            return ReadResult<FolderCreateSyncModel>::failure(list.error());
        }
        f.children = std::move(list).value();
    } else if (children.isString()) {
        f.children = childrenFromText(children.toString());
    }
    return ReadResult<FolderCreateSyncModel>::success(std::move(f));
}

// Unset children are written as null and an empty list as []. Children that arrived as text go out
// as a real list, so the output need not match the input.
QJsonObject FolderCreateSyncModel::toJson() const {
    QJsonValue kids = QJsonValue::Null;
    if (children) {
        QJsonArray a;
        for (const auto& c : *children) {
            a.append(c.toJson());
        }
        kids = a;
    }
    return QJsonObject{
        {QStringLiteral("id"), orNull(id)},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("user_id"), orNull(user_id)},
        {QStringLiteral("unique_id"), unique_id},
        {QStringLiteral("name"), name},
        {QStringLiteral("level"), level},
        {QStringLiteral("is_recycle"), orNull(is_recycle)},
        {QStringLiteral("is_pinned"), orNull(is_pinned)},
        {QStringLiteral("path"), orNull(path)},
        {QStringLiteral("files_number"), orNull(files_number)},
        {QStringLiteral("sort"), orNull(sort)},
        {QStringLiteral("created_at"), orNull(created_at)},
        {QStringLiteral("updated_at"), orNull(updated_at)},
        {QStringLiteral("children"), kids},
        {QStringLiteral("update_time"), orNull(update_time)},
    };
}

// Writes this folder only, so storing a tree takes one call for each folder in it. update_time
// keeps its underscore among the camel-case keys. fromJson does not know names such as userId,
// uniqueId or filesNumber, so it cannot restore those fields from this row.
QJsonObject FolderCreateSyncModel::toDBJson() const {
    return QJsonObject{
        {QStringLiteral("id"), orNull(id)},
        {QStringLiteral("pid"), pid},
        {QStringLiteral("userId"), orNull(user_id)},
        {QStringLiteral("uniqueId"), unique_id},
        {QStringLiteral("name"), name},
        {QStringLiteral("level"), level},
        {QStringLiteral("isRecycle"), orNull(is_recycle)},
        {QStringLiteral("isPinned"), orNull(is_pinned)},
        {QStringLiteral("path"), orNull(path)},
        {QStringLiteral("filesNumber"), orNull(files_number)},
        {QStringLiteral("sort"), orNull(sort)},
        {QStringLiteral("createdAt"), orNull(created_at)},
        {QStringLiteral("updatedAt"), orNull(updated_at)},
        {QStringLiteral("update_time"), orNull(update_time)},
    };
}

}  // namespace vorlen
