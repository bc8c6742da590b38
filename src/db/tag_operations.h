#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "models/content_bean.h"
#include "models/tag_list.h"

namespace vorlen::db {

/// Tag changes on the raw note store: the tag rows, the note-tag links and the notes the
/// caller already rewrote, all in one transaction per operation. True when committed; a
/// failing statement (a name already taken, a store error) rolls everything back.
class TagOperations final {
public:
    static bool tagRename(const QString& oldName, const TagList& tag, const QString& userId,
                          QList<ContentBean> blockList = {}, const QList<BlockTagModel>& blockTagsList = {},
                          bool isNewTag = false);
    static bool tagDelete(const TagList& tag, const QString& userId, QList<ContentBean> notes,
                          const QList<BlockTagModel>& blockTagsList = {}, bool isTagShiftDelete = false);
    /// `notes` come back as written (their pending change and update time), so that the
    /// answer's write-back can tell them from a later edit.
    static bool tagBatchDelete(QList<TagList> tags, const QString& userId, QList<ContentBean>& notes,
                               bool notesDeleted, bool isSync = false);
    static bool updateTagList(const QString& userId, const QList<TagList>& tags);
    static bool tagMerge(const QList<TagList>& tags, const QString& targetName, const QString& userId,
                         QList<ContentBean> notes, const QList<BlockTagModel>& blockTagsList = {},
                         bool isSync = false);
    static bool tagBatchRealDelete(const QStringList& names, const QString& userId);
};

}  // namespace vorlen::db
