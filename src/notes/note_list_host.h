#pragma once

#include <QList>
#include <QString>

#include "models/content_bean.h"
#include "models/tag_list.h"
#include "notes/element_event.h"

namespace vorlen::notes {

class ContentListController;

/// What a note card and its operations use of the page that lists it. Callers never wait:
/// reloads run on their own.
class NoteListHost {
public:
    virtual ~NoteListHost() = default;
    /// The shown notes in display order.
    [[nodiscard]] virtual const QList<ContentBean>& hostContentList() const = 0;
    [[nodiscard]] virtual ElementEvent hostSelectMenu() const = 0;
    [[nodiscard]] virtual const QList<TagList>& cardTagList() const = 0;
    virtual void onCardTagTap(const TagList& tag) = 0;
    virtual void onCardPlayVoice(const ContentBean& note, int index) = 0;
    [[nodiscard]] virtual QString cardPlayingTime() const = 0;
    virtual void hostUpdate() = 0;
    virtual void hostUpdateContentListItem(const ContentBean& note) = 0;
    virtual void hostRefreshPage() = 0;
    virtual void hostInitLocationData() = 0;
    virtual void syncNoteChangeToMainPage(const ContentBean& note, bool removed = false) = 0;
    virtual void onCardFileDownloadProgress(const ContentBean& note, qint64 state) = 0;
    /// The page's operation controller; null when the page has none.
    [[nodiscard]] virtual ContentListController* contentListVm() const { return nullptr; }
    /// Takes the note (by `isSameNote`) out of the shown list without touching its row; the
    /// views rebuild on the next `hostUpdate`.
    virtual void hostRemoveNote(const ContentBean& note) { Q_UNUSED(note); }
};

/// Two notes are the same when their ids are equal, each side taking its unique id when its
/// id is empty.
[[nodiscard]] inline bool isSameNote(const ContentBean& a, const ContentBean& b) {
    const QString ka = a.id && !a.id->isEmpty() ? *a.id : a.unique_id.value_or(QString());
    const QString kb = b.id && !b.id->isEmpty() ? *b.id : b.unique_id.value_or(QString());
    return !ka.isEmpty() && ka == kb;
}

}  // namespace vorlen::notes
