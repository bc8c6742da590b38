// The page controller's held window: a long list keeps whole notes only around the reader and
// holds the rest by unique id, reading a page back from the store as the reader nears it.
#include "notes/content_controller.h"

#include <QHash>
#include <QSet>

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

QStringList idsOf(const QList<ContentController::HeldNote>& held) {
    QStringList ids;
    ids.reserve(held.size());
    for (const ContentController::HeldNote& h : held) {
        ids.append(h.uniqueId);
    }
    return ids;
}

}  // namespace

ContentController::HeldNote ContentController::heldOf(const ContentBean& note) {
    return HeldNote{uniqueIdOf(note), listed::timeOf(note.create_time), listed::timeOf(note.update_time),
                    note.isTop > 0};
}

qsizetype ContentController::heldPlace(const QList<HeldNote>& held, const ContentBean& note) const {
    // The same rule as the window's (`findCreatedNoteInsertIndex`).
    const bool byUpdate = isUpdateSorting();
    const bool pinned = note.isTop > 0;
    const qint64 k = listed::timeOf(byUpdate ? note.update_time : note.create_time);
    for (qsizetype i = 0; i < held.size(); ++i) {
        const bool heldPinned = held[i].pinned;
        if ((heldPinned == pinned && (byUpdate ? held[i].updated : held[i].created) <= k) ||
            (pinned && !heldPinned)) {
            return i;
        }
    }
    return held.size();
}

void ContentController::placeInList(const ContentBean& note) {
    const qsizetype before = heldPlace(_releasedBefore, note);
    // Shown where a new note is looked for: the list's start, as for a shorter list; while a
    // note is edited inline the window stays, and the new one waits at its place by id.
    if (before < _releasedBefore.size() && !showListStart() && !uniqueIdOf(note).isEmpty()) {
        _releasedBefore.insert(before, heldOf(note));
        return;
    }
    const int at = findCreatedNoteInsertIndex(note);
    if (at < _contentList.size() || _releasedAfter.isEmpty() || uniqueIdOf(note).isEmpty()) {
        _contentList.insert(at, note);
    } else {
        _releasedAfter.insert(heldPlace(_releasedAfter, note), heldOf(note));
    }
}

bool ContentController::editsWithin(qsizetype from, qsizetype to) const {
    for (qsizetype i = from; i < to; ++i) {
        if (_contentList[i].isEdit.value_or(false)) {
            return true;
        }
    }
    return false;
}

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
    const auto same = [&](const HeldNote& h) { return h.uniqueId == uniqueId; };
    return _releasedBefore.removeIf(same) + _releasedAfter.removeIf(same) > 0;
}

bool ContentController::isReleased(const QString& uniqueId) const {
    if (uniqueId.isEmpty()) {
        return false;
    }
    const auto same = [&](const HeldNote& h) { return h.uniqueId == uniqueId; };
    return std::any_of(_releasedBefore.cbegin(), _releasedBefore.cend(), same) ||
           std::any_of(_releasedAfter.cbegin(), _releasedAfter.cend(), same);
}

bool ContentController::releaseFarFrom(int first, int last) {
    // A server search's notes may not be stored; nor is a note while it is edited inline.
    if (_serverList || _globalEditing || _contentList.size() <= kHeldNotes + kPageSize) {
        return false;
    }
    first = std::clamp(first, 0, int(_contentList.size()) - 1);
    last = std::clamp(last, first, int(_contentList.size()) - 1);
    bool released = false;
    bool frontHeld = false;  // the front's next page holds what cannot go (an inline edit, no id)
    bool backHeld = false;
    // Whole pages from the end farther from the cards in view, until the window fits; a page
    // next to them stays, so the reader never meets a note that is not held.
    while (_contentList.size() > kHeldNotes) {
        const qsizetype before = frontHeld ? 0 : first - kPageSize;
        const qsizetype after = backHeld ? 0 : _contentList.size() - 1 - last - kPageSize;
        const qsizetype excess = _contentList.size() - kHeldNotes;
        if (before >= after && before > 0) {
            const qsizetype n = std::min({before, excess, qsizetype(kPageSize)});
            QList<HeldNote> held;
            held.reserve(n);
            for (qsizetype i = 0; i < n; ++i) {
                held.append(heldOf(_contentList[i]));
            }
            if (editsWithin(0, n) || std::any_of(held.cbegin(), held.cend(),
                                                 [](const HeldNote& h) { return h.uniqueId.isEmpty(); })) {
                frontHeld = true;
                continue;
            }
            _releasedBefore.append(held);
            _contentList.remove(0, n);
            first -= int(n);
            last -= int(n);
        } else if (after > 0) {
            const qsizetype n = std::min({after, excess, qsizetype(kPageSize)});
            const qsizetype from = _contentList.size() - n;
            QList<HeldNote> held;
            held.reserve(n);
            for (qsizetype i = from; i < _contentList.size(); ++i) {
                held.append(heldOf(_contentList[i]));
            }
            if (editsWithin(from, _contentList.size()) ||
                std::any_of(held.cbegin(), held.cend(),
                            [](const HeldNote& h) { return h.uniqueId.isEmpty(); })) {
                backHeld = true;
                continue;
            }
            _releasedAfter = held + _releasedAfter;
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
    const QStringList ids = idsOf(_releasedBefore.mid(_releasedBefore.size() - n));
    _releasedBefore.remove(_releasedBefore.size() - n, n);
    _contentList = readListedByIds(ids) + _contentList;
    Q_EMIT contentListChanged();
    return true;
}

bool ContentController::loadLater() {
    if (_releasedAfter.isEmpty()) {
        return false;
    }
    const qsizetype n = std::min(qsizetype(kPageSize), _releasedAfter.size());
    const QStringList ids = idsOf(_releasedAfter.mid(0, n));
    _releasedAfter.remove(0, n);
    _contentList.append(readListedByIds(ids));
    Q_EMIT contentListChanged();
    return true;
}

bool ContentController::showListStart() {
    if (_releasedBefore.isEmpty()) {
        return false;
    }
    if (editsWithin(0, _contentList.size()) ||
        std::any_of(_contentList.cbegin(), _contentList.cend(),
                    [](const ContentBean& n) { return uniqueIdOf(n).isEmpty(); })) {
        return false;  // the window cannot go whole: it stays where it is
    }
    // The first pages are read back; the rest of the list, the window included, waits by id.
    const qsizetype n = std::min(qsizetype(kPageSize) * 2, _releasedBefore.size());
    const QStringList head = idsOf(_releasedBefore.mid(0, n));
    QList<HeldNote> after = _releasedBefore.mid(n);
    after.reserve(after.size() + _contentList.size() + _releasedAfter.size());
    for (const ContentBean& note : std::as_const(_contentList)) {
        after.append(heldOf(note));
    }
    after.append(_releasedAfter);
    _releasedAfter = std::move(after);
    _releasedBefore.clear();
    _contentList = readListedByIds(head);
    Q_EMIT contentListChanged();
    return true;
}

QList<ContentBean> ContentController::listedNotes(const QStringList& uniqueIds) const {
    const QSet<QString> wanted(uniqueIds.cbegin(), uniqueIds.cend());
    QStringList before;
    QStringList after;
    for (const HeldNote& h : _releasedBefore) {
        if (wanted.contains(h.uniqueId)) {
            before.append(h.uniqueId);
        }
    }
    for (const HeldNote& h : _releasedAfter) {
        if (wanted.contains(h.uniqueId)) {
            after.append(h.uniqueId);
        }
    }
    // In list order: what lies before the window, the window, what lies after it.
    QList<ContentBean> out = readListedByIds(before);
    for (const ContentBean& n : _contentList) {
        if (wanted.contains(uniqueIdOf(n))) {
            out.append(n);
        }
    }
    out.append(readListedByIds(after));
    return out;
}

QStringList ContentController::listedIds() const {
    QStringList ids = idsOf(_releasedBefore);
    ids.reserve(listedCount());
    for (const ContentBean& n : _contentList) {
        ids.append(uniqueIdOf(n));
    }
    ids.append(idsOf(_releasedAfter));
    return ids;
}

}  // namespace vorlen::notes
