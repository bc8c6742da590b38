#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "foundation/observable_value.h"
#include "models/content_bean.h"
#include "models/list_type.h"
#include "models/tag_list.h"
#include "notes/note_list_host.h"

namespace vorlen::notes {
class ContentController;
}

namespace vorlen::discovery {

/// What a book's or a theme's detail page controller takes from the window.
struct DetailListDeps {
    /// The notes page's controller, looked up at every call; null while it is not registered
    /// (voice and main-list changes then do nothing).
    std::function<notes::ContentController*()> mainPage;
    /// The home list order; the detail lists follow it (the main list's order when unset).
    ObservableValue<ListType>* listOrder = nullptr;
    /// The page's operation controller (the one registered under the page's tag).
    std::function<notes::ContentListController*()> listController;
};

/// The list-host half shared by the book and theme detail controllers: the shown notes, the
/// busy flag of the sync control and the card operations that hand voice and main-list changes
/// to the notes page. A change of the whole list emits `notesChanged`, of one card `noteChanged`.
class DetailListHost : public QObject, public notes::NoteListHost {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)

public:
    explicit DetailListHost(DetailListDeps deps, QObject* parent = nullptr);
    ~DetailListHost() override;

    [[nodiscard]] const QList<ContentBean>& noteList() const { return _notes; }
    [[nodiscard]] bool isRefreshing() const { return _refreshing; }
    /// Whether the list is ordered by edit time (else by creation time).
    [[nodiscard]] bool ordersByEditTime() const;
    [[nodiscard]] ListType listOrder() const;

    // notes::NoteListHost
    [[nodiscard]] const QList<ContentBean>& hostContentList() const override { return _notes; }
    [[nodiscard]] notes::ElementEvent hostSelectMenu() const override { return _selectMenu; }
    /// A detail page has no tag filter: always empty.
    [[nodiscard]] const QList<TagList>& cardTagList() const override { return _noTags; }
    void onCardTagTap(const TagList& tag) override { Q_UNUSED(tag); }
    void onCardPlayVoice(const ContentBean& note, int index) override;
    [[nodiscard]] QString cardPlayingTime() const override { return _playingTime; }
    void hostUpdate() override { Q_EMIT notesChanged(); }
    void hostUpdateContentListItem(const ContentBean& note) override;
    void syncNoteChangeToMainPage(const ContentBean& note, bool removed = false) override;
    void onCardFileDownloadProgress(const ContentBean& note, qint64 state) override;
    [[nodiscard]] notes::ContentListController* contentListVm() const override;
    void hostRemoveNote(const ContentBean& note) override;

Q_SIGNALS:
    void isRefreshingChanged();
    /// The whole list changed (new notes, order, an insertion or removal).
    void notesChanged();
    /// One card changed in place: the note's unique id (its id when it has none).
    void noteChanged(const QString& id);
    /// The home list order changed (the subclass reloads).
    void listOrderChanged();

protected:
    void setRefreshing(bool on);
    void setNotes(QList<ContentBean> notes);
    QList<ContentBean>& notesRef() { return _notes; }

private:
    DetailListDeps _deps;
    QList<ContentBean> _notes;
    QList<TagList> _noTags;
    bool _refreshing = false;
    QString _playingTime = QStringLiteral("00:00:00");
    notes::ElementEvent _selectMenu = notes::ElementEvent::mainBtn;
    ObservableValue<ListType>::ListenerId _orderListener = 0;
};

/// The note's key in the page: its unique id, else its id.
[[nodiscard]] QString detailNoteKey(const ContentBean& note);

}  // namespace vorlen::discovery
