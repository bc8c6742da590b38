// The page controller's held window: a long list keeps whole notes only around the reader and
// holds the rest by unique id, reading a page back from the store as the reader nears it.
#include "notes/content_controller.h"

#include <QHash>

#include <algorithm>

#include "db/note_list_action_helper.h"
#include "notes/content_controller_notes.h"
#include "notes/listed_note_text.h"
#include "notes/search_highlighter.h"

namespace vorlen::notes {

namespace {

QString uniqueIdOf(const ContentBean& note) {
    return note.unique_id.value_or(QString());
}

/// The unique ids of `notes[from, to)`, or none when one of them has no unique id (it could not
/// be read back).
std::optional<QStringList> idsOf(const QList<ContentBean>& notes, qsizetype from, qsizetype to) {
    QStringList ids;
    ids.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const QString uid = uniqueIdOf(notes[i]);
        if (uid.isEmpty()) {
            return std::nullopt;
        }
        ids.append(uid);
    }
    return ids;
}

}  // namespace

QList<ContentBean> ContentController::readListedByIds(const QStringList& uniqueIds) const {
    if (uniqueIds.isEmpty()) {
        return {};
    }
    db::NoteListActionHelper::ByIdsOptions options;
    options.isRecycle = false;
    options.withAppend = true;
    QList<ContentBean> read =
        listed::toNotes(db::NoteListActionHelper::instance().queryNoteListByIds(uniqueIds, options));
    QHash<QString, qsizetype> at;
    for (qsizetype i = 0; i < read.size(); ++i) {
        at.insert(uniqueIdOf(read[i]), i);
    }
    QList<ContentBean> page;
    page.reserve(read.size());
    for (const QString& uid : uniqueIds) {
        if (const auto it = at.constFind(uid); it != at.constEnd()) {
            page.append(std::move(read[*it]));
        }
    }
    if (!_searchBox.isEmpty()) {
        SearchHighlighter::setBlockSearchStr(page, _searchBox);
    }
    keepPlayState(page);
    dropDerivedText(page);
    return page;
}

void ContentController::clearReleased() {
    _releasedBefore.clear();
    _releasedAfter.clear();
}

bool ContentController::forgetReleased(const QString& uniqueId) {
    if (uniqueId.isEmpty()) {
        return false;
    }
    return _releasedBefore.removeAll(uniqueId) + _releasedAfter.removeAll(uniqueId) > 0;
}

bool ContentController::isReleased(const QString& uniqueId) const {
    return !uniqueId.isEmpty() && (_releasedBefore.contains(uniqueId) || _releasedAfter.contains(uniqueId));
}

bool ContentController::releaseFarFrom(int first, int last) {
    // A server search's notes may not be stored; a note edited in place keeps its index.
    if (_serverList || _globalEditing || _contentList.size() <= kHeldNotes + kPageSize) {
        return false;
    }
    first = std::clamp(first, 0, int(_contentList.size()) - 1);
    last = std::clamp(last, first, int(_contentList.size()) - 1);
    bool released = false;
    // Whole pages from the end farther from the cards in view, until the window fits; a page
    // next to them stays, so the reader never meets a note that is not held.
    while (_contentList.size() > kHeldNotes) {
        const qsizetype before = first - kPageSize;
        const qsizetype after = _contentList.size() - 1 - last - kPageSize;
        const qsizetype excess = _contentList.size() - kHeldNotes;
        if (before >= after && before > 0) {
            const qsizetype n = std::min({before, excess, qsizetype(kPageSize)});
            const std::optional<QStringList> ids = idsOf(_contentList, 0, n);
            if (!ids) {
                break;
            }
            _releasedBefore.append(*ids);
            _contentList.remove(0, n);
            first -= int(n);
            last -= int(n);
        } else if (after > 0) {
            const qsizetype n = std::min({after, excess, qsizetype(kPageSize)});
            const qsizetype from = _contentList.size() - n;
            const std::optional<QStringList> ids = idsOf(_contentList, from, _contentList.size());
            if (!ids) {
                break;
            }
            _releasedAfter = *ids + _releasedAfter;
            _contentList.remove(from, n);
        } else {
            break;
        }
        released = true;
    }
    if (released) {
        Q_EMIT contentListChanged();
    }
    return released;
}

bool ContentController::loadEarlier() {
    if (_releasedBefore.isEmpty()) {
        return false;
    }
    const qsizetype n = std::min(qsizetype(kPageSize), _releasedBefore.size());
    const QStringList ids = _releasedBefore.mid(_releasedBefore.size() - n);
    _releasedBefore.remove(_releasedBefore.size() - n, n);
    _contentList = readListedByIds(ids) + _contentList;
    Q_EMIT contentListChanged();
    return true;
}

bool ContentController::showListStart() {
    if (_releasedBefore.isEmpty()) {
        return false;
    }
    // The first pages are read back; the rest of the list, the window included, waits by id.
    const qsizetype n = std::min(qsizetype(kPageSize) * 2, _releasedBefore.size());
    const QStringList head = _releasedBefore.mid(0, n);
    QStringList after = _releasedBefore.mid(n);
    if (const std::optional<QStringList> window = idsOf(_contentList, 0, _contentList.size())) {
        after += *window;
    } else {
        return false;
    }
    _releasedAfter = after + _releasedAfter;
    _releasedBefore.clear();
    _contentList = readListedByIds(head);
    Q_EMIT contentListChanged();
    return true;
}

QList<ContentBean> ContentController::listedNotes(const QStringList& uniqueIds) const {
    QList<ContentBean> out;
    QStringList away;
    for (const QString& uid : uniqueIds) {
        if (isReleased(uid)) {
            away.append(uid);
        }
    }
    const QList<ContentBean> read = readListedByIds(away);
    // In list order: what lies before the window, the window, what lies after it.
    for (const ContentBean& n : read) {
        if (_releasedBefore.contains(uniqueIdOf(n))) {
            out.append(n);
        }
    }
    for (const ContentBean& n : _contentList) {
        if (uniqueIds.contains(uniqueIdOf(n))) {
            out.append(n);
        }
    }
    for (const ContentBean& n : read) {
        if (_releasedAfter.contains(uniqueIdOf(n))) {
            out.append(n);
        }
    }
    return out;
}

}  // namespace vorlen::notes
