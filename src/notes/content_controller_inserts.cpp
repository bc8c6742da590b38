// The page controller's inserts: new and synced notes put into the shown list where they belong
// (or left out when the filters do not match), changed notes updated and removed ones dropped.
#include "notes/content_controller.h"

#include <QSet>

#include <algorithm>
#include <exception>
#include <tuple>

#include "db/db_current_user.h"
#include "db/db_manager.h"
#include "db/note_list_action_helper.h"
#include "db/note_search_grams.h"
#include "db/note_store_reader.h"
#include "db/proto/proto_codec.h"
#include "db/pull_guard.h"
#include "db/raw_store_access.h"
#include "db/tag_action_helper.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "notes/content_controller_notes.h"
#include "notes/listed_note_text.h"
#include "notes/search_highlighter.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "sync/centrifuge_manager.h"
#include "sync/handlers/folder_initializer.h"
#include "sync/handlers/note_push_handler.h"
#include "sync/handlers/tag_sync_util.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"
#include "sync/web_socket_data.h"

namespace vorlen::notes {

void ContentController::updateItemsFromDB(const QStringList& uniqueIds) {
    if (uniqueIds.isEmpty()) {
        return;
    }
    db::NoteListActionHelper::ByIdsOptions options;
    options.withAppend = true;
    const QList<ContentBean> notes =
        listed::toNotes(db::NoteListActionHelper::instance().queryNoteListByIds(uniqueIds, options));
    bool changed = false;
    // Shown notes are replaced in place and do not move, even if their times changed. Ids that are
    // not in the list are passed over, and one signal covers the whole batch.
    for (const ContentBean& note : notes) {
        for (auto& shown : _contentList) {
            if (shown.unique_id == note.unique_id) {
                shown = note;
                // The assignment has just overwritten the entire shown note, so the play state has
                // to be restored after it, not before.
                keepPlayState(shown);
                changed = true;
            }
        }
    }
    if (changed) {
        Q_EMIT contentListChanged();
    }
}

// ---- live changes ----

void ContentController::handleReceivedData(const SocketListenData& data) {
    std::optional<ContentBean> note;
    if (data.data.metaType() == QMetaType::fromType<SyncNote>()) {
        note = data.data.value<SyncNote>().note;
        auto& helper = db::NoteListActionHelper::instance();
        const QString uid = note->unique_id.value_or(QString());
        const auto records = helper.queryAppendRecords({uid});
        // The append records that came with the message are discarded and rebuilt from the store.
        // Rows that cannot be read as a note are skipped.
        note->appendRecords.clear();
        for (const auto& row : records.value(uid)) {
            if (auto r = db::NoteListActionHelper::toNote(db::NoteListItem{row, {}})) {
                note->appendRecords.append(*r);
            }
        }
    }
    switch (data.type) {
        case SocketDataType::note:
            if (note) {
                // An append note is not listed by itself: its parent is read from the store and
                // updated instead. If the parent cannot be found, the append note is passed on,
                // and matchesCurrentNoteList() keeps it from being inserted.
                if (note->isAppendNote()) {
                    auto parent = db::NoteListActionHelper::instance().findNoteByUniqueId(*note->parentId);
                    auto parentNote = parent ? db::NoteListActionHelper::toNote(*parent) : std::nullopt;
                    updateContentList(parentNote ? *parentNote : *note);
                } else {
                    updateContentList(*note);
                }
                // Tags are reloaded only when the raw payload carries a block_tags array, which
                // spares ordinary note edits that work.
                if (data.payload && data.payload->value(QStringLiteral("block_tags")).isArray()) {
                    rechPageTag();
                }
                // A message of type note may also carry a ListenData, which names no single note
                // to place, so the whole page is refreshed for it.
                update();
            } else if (data.data.metaType() == QMetaType::fromType<ListenData>()) {
                refreshPage();
            }
            break;
        case SocketDataType::tag:
            rechPageTag();
            break;
        case SocketDataType::noteAndTag:
            refreshPage();
            rechPageTag();
            break;
        case SocketDataType::userPortrait:
            emitEvent(bus::showUserPortrait);
            break;
        default:
            break;
    }
}

bool ContentController::isAddCurList(const ContentBean& note) const {
    // These sub-menus let each note through at this stage. For a note about to be inserted,
    // matchesCurrentNoteList() makes the full check later.
    if (!_selectSubMenu || *_selectSubMenu == ElementEvent::textBtn ||
        *_selectSubMenu == ElementEvent::locationBtn || *_selectSubMenu == ElementEvent::longNote) {
        return true;
    }
    return getCurrentBlockTypes().contains(note.type.value_or(QString()));
}

void ContentController::updateContentList(const ContentBean& note) {
    LogUtils::i(QStringLiteral("笔记类型：%1 -- selectMenu=%2-- selectSubMenu=%3")
                    .arg(note.type.value_or(QString()), elementName(_selectMenu),
                         _selectSubMenu ? elementName(*_selectSubMenu) : QString()));
    if (!isAddCurList(note)) {
        return;
    }
    // A note is in one of three states: released from the window and held by id, present in
    // _contentList, or not listed yet. They are handled in that order, and the released case
    // returns early because there is no shown entry to change.
    if (isReleased(note.unique_id.value_or(QString()))) {
        // Listed away from the window: the store's row is read when the reader comes back to it.
        const qint64 status = note.status.value_or(1);
        // A missing status counts as 1. Status 2 or -1, or the loss of the mark that the current
        // menu lists by, takes the note out of the held ones too.
        if (status == 2 || status == -1 ||
            (_selectMenu == ElementEvent::needBtn && note.is_collect.value_or(0) != 1) ||
            (_selectMenu == ElementEvent::todoBtn && note.is_todo.value_or(0) != 1)) {
            forgetReleased(*note.unique_id);
            Q_EMIT contentListChanged();
        }
        update();
        syncNoteChangeToMainPage(note, false);
        return;
    }
    // Only whether this is set matters below; the number itself is not used for placing. It ends
    // up empty when the note is older than the last one loaded. With times 50, 40, 30, a note at
    // 35 leaves it at 2 and is considered, while one at 20 clears it at the last step. An empty
    // list keeps 0.
    std::optional<int> candidate = 0;
    bool found = false;
    const qint64 created = listed::timeOf(note.create_time);
    for (int i = 0; i < _contentList.size(); ++i) {
        if (_contentList[i].id == note.id) {
            found = true;
            break;
        }
        if (listed::timeOf(_contentList[i].create_time) > created) {
            candidate = i + 1 < _contentList.size() ? std::optional<int>(i + 1) : std::nullopt;
        }
    }
    if (!found && !_releasedAfter.isEmpty()) {
        // The list goes on after the window: a note older than its last is not listed yet.
        candidate = _releasedAfter.last().created > created ? std::nullopt : std::optional<int>(0);
    }
    if (found) {
        const qint64 status = note.status.value_or(1);
        if (status == 2 || status == -1) {
            _contentList.removeIf([&](const ContentBean& n) { return n.id == note.id; });
        } else {
            // The note is replaced where it stands and not sorted again.
            for (auto& shown : _contentList) {
                if (shown.id == note.id) {
                    shown = note;
                    keepPlayState(shown);
                }
            }
            // An edit can remove the very mark this menu lists by, so the note is tested after the
            // update and leaves the list if it no longer fits.
            if ((_selectMenu == ElementEvent::needBtn && note.is_collect.value_or(0) != 1) ||
                (_selectMenu == ElementEvent::todoBtn && note.is_todo.value_or(0) != 1)) {
                _contentList.removeIf([&](const ContentBean& n) { return n.id == note.id; });
            }
        }
        Q_EMIT contentListChanged();
    } else if (candidate) {
        // A quick test by menu. Passing it does not put the note in the list yet, since
        // insertCreatedNoteIfVisible() still applies the remaining filters.
        bool offer = false;
        if (_selectMenu == ElementEvent::mainBtn ||
            elementValue(_selectMenu) == note.type.value_or(QString())) {
            offer = true;
        } else if (_selectMenu == ElementEvent::needBtn) {
            offer = note.is_collect.value_or(0) == 1;
        } else if (_selectMenu == ElementEvent::todoBtn) {
            offer = note.is_todo.value_or(0) == 1;
        }
        if (offer) {
            insertCreatedNoteIfVisible(note);
        }
    }
    update();
    // This is reached whether the note was updated, inserted or left out, so open detail pages
    // follow a change that the list itself does not show.
    syncNoteChangeToMainPage(note, false);
}

void ContentController::syncNoteChangeToMainPage(const ContentBean& note, bool removed) {
    if (removed) {
        rechPageTagSoon();
    }
    // Exactly one route is taken: the detail page manager if there is one, otherwise the bus event
    // with the note as JSON.
    if (_deps.detailPages) {
        _deps.detailPages->syncNoteToAllDetailPages(note, removed);
    } else {
        emitEvent(bus::relatePageUpdate, note.toJson());
    }
}

void ContentController::insertCreatedNoteIfVisible(ContentBean note) {
    // Earlier copies go first, from the list and from the held ones, so the note cannot appear
    // twice. This happens before the filters are tested, so a listed note that no longer matches
    // disappears, which is why the signal at the end is sent even when nothing was placed.
    _contentList.removeIf([&](const ContentBean& n) { return listed::sameIdentity(n, note); });
    forgetReleased(note.unique_id.value_or(QString()));
    if (matchesCurrentNoteList(note)) {
        if (!_searchText.isEmpty()) {
            // The highlighter works on a list, so the note is wrapped in one and taken out again.
            // The parameter is passed by value, so the caller's note stays unmarked.
            QList<ContentBean> one{note};
            SearchHighlighter::setBlockSearchStr(one, _searchText);
            note = one.first();
        }
        placeInList(note);
    }
    if (_deps.detailPages) {
        _deps.detailPages->notifyBookDetailNewNote(note, note.bookId);
    }
    Q_EMIT contentListChanged();
    update();
}

void ContentController::createVoiceNode(const ContentBean& note) {
    if (isReleased(note.unique_id.value_or(QString()))) {
        return;  // listed away from the window: read from the store when the reader comes back
    }
    for (ContentBean& listed : _contentList) {
        // A shown note takes over just the upload result and the status; its other fields and its
        // position stay. The loop variable shares its name with the namespace, which works because
        // lookup before :: ignores variables.
        if (listed::sameIdentity(listed, note)) {
            listed.isUploadSuccess = note.isUploadSuccess;
            listed.noteStatus = note.noteStatus;
            Q_EMIT contentListChanged();
            update();
            return;
        }
    }
    insertCreatedNoteIfVisible(note);
}

int ContentController::findCreatedNoteInsertIndex(const ContentBean& note) const {
    // The key has to be the time the list is sorted by, or the note would land among neighbours in
    // a different order.
    const bool byUpdate = isUpdateSorting();
    auto key = [byUpdate](const ContentBean& n) {
        return listed::timeOf(byUpdate ? n.update_time : n.create_time);
    };
    const bool pinned = note.isTop > 0;
    const qint64 k = key(note);
    // Pinned notes come first, and each group runs from newest to oldest. With a pinned note at 10
    // followed by unpinned ones at 50 and 30, a new unpinned note at 40 skips the pinned one, is
    // older than 50 and gets index 2. On equal times the new note goes in front.
    for (int i = 0; i < _contentList.size(); ++i) {
        const bool shownPinned = _contentList[i].isTop > 0;
        if (shownPinned == pinned && key(_contentList[i]) <= k) {
            return i;
        }
        // The first unpinned note ends the pinned group. In the same list a new pinned note at 5
        // is older than 10 and gets index 1, behind the last pinned one.
        if (pinned && !shownPinned) {
            return i;
        }
    }
    return int(_contentList.size());
}

bool ContentController::matchesCurrentNoteList(const ContentBean& note) const {
    // Every condition from here on must hold, and the first that fails decides. A missing status
    // counts as 1, and a missing user id as empty text.
    if (note.userId.value_or(QString()) != db::DbCurrentUser::currentUserId() ||
        note.status.value_or(1) != 1) {
        return false;
    }
    if (note.isAppendNote() || note.isVault.value_or(0) == 1 ||
        note.archiveStatus != NoteArchiveStatus::NOT_ARCHIVE) {
        return false;
    }
    if (shouldFilterCollect() && note.is_collect.value_or(0) != 1) {
        return false;
    }
    if (shouldFilterTodo() && note.is_todo.value_or(0) != 1) {
        return false;
    }
    // Id 0 sets no folder condition. Notes outside any folder are asked for through _isNoFolder
    // instead.
    if (const qint64 folder = getCurrentFolderId(); folder > 0 && note.folderId.value_or(0) != folder) {
        return false;
    }
    if (_isNoFolder && note.folderId.value_or(0) != 0) {
        return false;
    }
    const QStringList tags = note.tags.value_or(QStringList());
    // The whole tag is compared with case respected, so the filter "work" does not accept a note
    // tagged only "Work" or "work/home".
    if (!_tagFilter.isEmpty() && !tags.contains(_tagFilter)) {
        return false;
    }
    if (_isNoTag && !tags.isEmpty()) {
        return false;
    }
    const qint64 start = searchStartTime();
    const qint64 end = searchEndTime();
    // The range applies only when both ends are set, and both ends are inclusive. A note without a
    // creation time counts as 0 and so falls before any start.
    if (start >= 1 && end >= 1) {
        const qint64 created = listed::timeOf(note.create_time);
        if (created < start || created > end) {
            return false;
        }
    }
    const QStringList types = getCurrentBlockTypes();
    // An empty list of types means no restriction, not that nothing matches.
    if (!types.isEmpty() && !matchesBlockTypes(note, types)) {
        return false;
    }
    return _searchText.isEmpty() || matchesSearchText(note, _searchText);
}

bool ContentController::matchesBlockTypes(const ContentBean& note, const QStringList& types) {
    if (!note.type || note.type->isEmpty()) {
        return false;
    }
    // The note's own type is tried first. Attachments are looked at only if it fails, and a note
    // without a type is refused before that, whatever it has attached.
    if (types.contains(*note.type)) {
        return true;
    }
    auto anySource = [&](qint64 source) {
        for (const Media& m : note.attachment.value_or(MediaList())) {
            if (m.sourceType.value_or(0) == source) {
                return true;
            }
        }
        return false;
    };
    // Both names must be among the types for attachments to count. If the types also hold the
    // voice and audio pair, this branch still decides alone, because it returns at once.
    if (types.contains(QStringLiteral("video")) && types.contains(QStringLiteral("textAndVideo"))) {
        return anySource(4);
    }
    if (types.contains(QStringLiteral("voice")) && types.contains(QStringLiteral("audio"))) {
        return anySource(3);
    }
    return false;
}

bool ContentController::matchesSearchText(const ContentBean& note, const QString& text) {
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return true;
    }
    QStringList names;
    for (const Media& m : note.attachment.value_or(MediaList())) {
        names.append(m.name.value_or(QString()));
    }
    // Attachment names are searched along with the note's text. The spaces between them keep a
    // word from matching across the end of one name and the start of the next.
    const QString haystack = (plainTextOf(note) + QLatin1Char(' ') + names.join(QLatin1Char(' '))).toLower();
    for (const QString& w : words) {
        // One matching word is enough, and case is ignored: "Plan budget" finds a note that
        // contains only "budget". Text made of nothing but spaces has no words and matches each
        // note.
        if (haystack.contains(w.toLower())) {
            return true;
        }
    }
    return false;
}

void ContentController::updateContentListItem(const ContentBean& note) {
    bool changed = false;
    for (auto& shown : _contentList) {
        // Two empty optionals compare equal, so without the first test a note lacking a unique id
        // would overwrite each shown note that lacks one too.
        if (shown.unique_id && shown.unique_id == note.unique_id) {
            shown = note;
            keepPlayState(shown);
            changed = true;
        }
    }
    if (changed) {
        Q_EMIT contentListChanged();
    }
    update();
    // The row is written whether or not the note is shown.
    if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {note})) {
        LogUtils::w(QStringLiteral("更新笔记失败: ") + note.unique_id.value_or(QString()));
    }
}

void ContentController::hostInitLocationData() {
    if (!_isScrollLoadingMore) {
        LogUtils::d(QStringLiteral("当前页面isScrollLoadingMore =====> %1").arg(_localPage));
        return;
    }
    // The flag is dropped only once the list holds something. While it is empty the flag stays
    // set, and the next call counts again.
    if (!_contentList.isEmpty()) {
        _isScrollLoadingMore = false;
    }
    const auto rows = db::DBManager::instance().select(
        QStringLiteral("SELECT COUNT(*) AS n FROM TABLE_NOTE_LIST WHERE userId = ? AND status = 1 AND "
                       "IFNULL(is_archive, 0) = 0"),
        {db::DbCurrentUser::currentUserId()});
    // A failed query gives 0, the same as having no notes.
    _totalCount = rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : 0;
    ++_totalGeneration;
}

void ContentController::onCardFileDownloadProgress(const ContentBean& note, qint64 state) {
    for (auto& shown : _contentList) {
        if (isSameNote(shown, note)) {
            // Only the download state is taken from the call. The shown copy is what gets written,
            // so its other fields reach the store as the list has them, not as the passed note has
            // them.
            shown.isDownloadSuccess = state;
            if (!db::RawStoreAccess::updateBlockList(db::DbCurrentUser::currentUserId(), {shown})) {
                LogUtils::w(QStringLiteral("下载状态写入失败: ") + shown.unique_id.value_or(QString()));
            }
        }
    }
    update();
}

void ContentController::hostRemoveNote(const ContentBean& note) {
    // Done on its own line before the condition below, where || would skip it as soon as the list
    // had removed something.
    const bool released = forgetReleased(note.unique_id.value_or(QString()));
    if (_contentList.removeIf([&](const ContentBean& n) { return isSameNote(n, note); }) > 0 || released) {
        Q_EMIT contentListChanged();
    }
}

void ContentController::updataContentListItemByIds(const QStringList& uniqueIds,
                                                   std::optional<NoteArchiveStatus> status) {
    // NOT_ARCHIVE brings notes back into the list. Any other status, and none at all, takes them
    // out.
    if (status == NoteArchiveStatus::NOT_ARCHIVE) {
        QStringList missing;
        for (const QString& id : uniqueIds) {
            const bool shown = std::any_of(_contentList.cbegin(), _contentList.cend(),
                                           [&](const ContentBean& n) { return n.unique_id == id; });
            // Ids already in the window or held outside it are skipped, as adding them again would
            // list the note twice.
            if (!shown && !id.isEmpty() && !isReleased(id)) {
                missing.append(id);
            }
        }
        if (!missing.isEmpty()) {
            QList<ContentBean> found =
                listed::toNotes(db::NoteListActionHelper::instance().queryNoteListByIds(missing));
            keepPlayState(found);
            // With nothing held after the window, its end is the end of the list, and the notes
            // can be appended directly, without looking for their place by time.
            if (_releasedAfter.isEmpty()) {
                _contentList.append(found);
            } else {
                // The list's end lies beyond the window: they wait there by id.
                for (const ContentBean& n : std::as_const(found)) {
                    _releasedAfter.append(heldOf(n));
                }
            }
            Q_EMIT contentListChanged();
        }
    } else if (_searchBox.isEmpty()) {
        const QSet<QString> ids(uniqueIds.cbegin(), uniqueIds.cend());
        const auto listed = [&](const HeldNote& h) { return ids.contains(h.uniqueId); };
        // The two removals are added and not joined with ||, because both have to run even when
        // the first already found something. The list's own removal stands first in the condition
        // below for the same reason.
        const qsizetype released = _releasedBefore.removeIf(listed) + _releasedAfter.removeIf(listed);
        if (_contentList.removeIf(
                [&](const ContentBean& n) { return ids.contains(n.unique_id.value_or(QString())); }) > 0 ||
            released > 0) {
            Q_EMIT contentListChanged();
        }
    }
    // An archive, its cancel and a delete change which notes the tags count.
    rechPageTagSoon();
    update();
}

}  // namespace vorlen::notes
