#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

#include "models/content_bean.h"
#include "models/list_type.h"
#include "notes/composer/composer_ports.h"
#include "notes/element_event.h"
#include "notes/note_list_host.h"

namespace vorlen {
class Clock;
class DioManager;
class KeyValueStore;
}  // namespace vorlen

namespace vorlen::notes {
class ContentController;
class ContentListController;
}  // namespace vorlen::notes

namespace vorlen::safety_box {

class SafetyBoxApis;

struct SafetyBoxControllerDeps {
    SafetyBoxApis* apis = nullptr;
    /// The client of the protobuf pull.
    DioManager* api = nullptr;
    KeyValueStore* store = nullptr;
    Clock* clock = nullptr;
    std::function<QString()> userId;
    std::function<bool()> online;
    std::function<ListType()> listOrder;
    /// The notes page's flag: a note of any list is being edited in place.
    std::function<bool()> isInlineEditing;
    std::function<void(bool)> setInlineEditing;
    /// Back to the password page (a key that failed).
    std::function<void()> backToPassword;
    /// The notes page shows a note that left the box.
    std::function<void()> reloadNotesPage;
    /// The long-note window: whether one is open, and opening one on a box note.
    std::function<bool()> longNoteOpen;
    std::function<void(const ContentBean&)> openLongNote;
    /// Brings the open long-note window to the front.
    std::function<void()> raiseLongNote;
    /// The notes page while it is registered: its player, and the notes that leave the box.
    std::function<notes::ContentController*()> mainPage;
    /// The box page's operation controller (its cards' actions).
    std::function<notes::ContentListController*()> listController;
    /// The re-send of box notes saved offline; by default `OfflineData::uploadNewData(true)`.
    std::function<void()> uploadOffline;
    /// The wait between storing a pull and reading the list again.
    int refreshDelayMs = 200;
};

/// The list of the open safety box: fetches the vault key, pulls the changed box notes (stored
/// still sealed), reads them back in pages of 20, decrypts them and keeps the shown list right
/// as notes change. It exists only while the box page is shown: it is the one holder of the
/// decrypted notes, and writes none of them to disk.
class SafetyBoxController final : public QObject,
                                  public notes::SafetyBoxNoteList,
                                  public notes::NoteListHost {
    Q_OBJECT
    Q_PROPERTY(bool isFirstLoading READ isFirstLoading NOTIFY isFirstLoadingChanged)
    Q_PROPERTY(bool isPulling READ isPulling NOTIFY isPullingChanged)

public:
    static constexpr int kPullPageSize = 299;
    static constexpr int kPageSize = 20;
    static constexpr qint64 kDefaultAlignTime = 1711334255;
    /// A pull pages on while pages come back full; no more than this many pages in one pull.
    static constexpr int kMaxPullPages = 400;
    /// A second long note's edit raises the open window after this wait.
    static constexpr int kRaiseLongNoteMs = 1000;
    static const QString kSecretKeySuffix;     // user id + this
    static const QString kAlignTimeKeyPrefix;  // this + user id

    /// The sub-menu's types, in their order.
    static const QList<notes::ElementEvent> kSubMenuTypes;

    explicit SafetyBoxController(SafetyBoxControllerDeps deps, QObject* parent = nullptr);
    ~SafetyBoxController() override;

    /// Opening: the key, then the pull, then the first local page.
    QCoro::Task<> onInit();
    void onClose();

    [[nodiscard]] bool isFirstLoading() const { return _isFirstLoading; }
    [[nodiscard]] bool isPulling() const { return _isPulling; }
    [[nodiscard]] const QList<ContentBean>& contentList() const { return _contentList; }
    [[nodiscard]] int totalCount() const { return _totalCount; }
    [[nodiscard]] int page() const { return _page; }
    [[nodiscard]] std::optional<notes::ElementEvent> selectedSubMenu() const { return _selectedSubMenu; }
    [[nodiscard]] bool isSubMenuExpanded() const { return _isSubMenuExpanded; }
    [[nodiscard]] bool isListReverse() const;
    /// Whether the note's sealed content did not open (it may not be edited, moved or shared).
    [[nodiscard]] bool isUndecryptable(const ContentBean& note) const;

    QCoro::Task<bool> getSecret();
    QCoro::Task<> pullNoteList(bool isInit = false);
    QCoro::Task<> refreshPage(bool ignoreGlobalEditing = false);
    QCoro::Task<> getPagedNoteData(bool isLoadMore = false);
    /// False: nothing more to read.
    QCoro::Task<bool> onLoadMore();
    QCoro::Task<> onRefresh();

    [[nodiscard]] QStringList getCurrentBlockTypes(
        std::optional<notes::ElementEvent> targetMenu = std::nullopt) const;
    void updateSubMenuCounts();
    [[nodiscard]] int menuCountGetter(std::optional<notes::ElementEvent> type) const;
    void onSubMenuSelected(std::optional<notes::ElementEvent> type);
    void onSubMenuExpandChanged(bool expanded);

    /// A note to show (replace) or a new one (insert); it is decrypted on the pool first.
    void updateNoteItem(const ContentBean& note, bool replace) override;
    QCoro::Task<> updateNoteItemAsync(ContentBean note, bool replace);
    /// A sync push of "sync_update_vault_block" or "sync_insert_vault_block".
    void onSyncEvent(const QJsonObject& content);
    /// A note moved out of the box (the server accepted it).
    void onMoveOut(const ContentBean& note);
    /// The card's edit of a box note. False when it was refused.
    bool editContent(const ContentBean& note);
    /// The inline panel of `uniqueId` closed.
    void endInlineEdit(const QString& uniqueId);
    /// An upload of the note finished.
    void offDataUpdateSuccess(const QString& id);

    // notes::NoteListHost: what the box's cards use of their list.
    [[nodiscard]] const QList<ContentBean>& hostContentList() const override { return _contentList; }
    [[nodiscard]] notes::ElementEvent hostSelectMenu() const override { return notes::ElementEvent::mainBtn; }
    /// The box has no tag filter.
    [[nodiscard]] const QList<TagList>& cardTagList() const override { return _noTags; }
    void onCardTagTap(const TagList& tag) override { Q_UNUSED(tag); }
    void onCardPlayVoice(const ContentBean& note, int index) override;
    [[nodiscard]] QString cardPlayingTime() const override { return QStringLiteral("00:00:00"); }
    void hostUpdate() override { Q_EMIT contentListChanged(); }
    void hostUpdateContentListItem(const ContentBean& note) override;
    void hostRefreshPage() override { refreshPage(); }
    void hostInitLocationData() override { refreshPage(); }
    /// With `removed` the note leaves the notes page's list; without it nothing is written (a
    /// decrypted copy never reaches the notes page's rows).
    void syncNoteChangeToMainPage(const ContentBean& note, bool removed = false) override;
    void onCardFileDownloadProgress(const ContentBean& note, qint64 state) override;
    [[nodiscard]] notes::ContentListController* contentListVm() const override;
    void hostRemoveNote(const ContentBean& note) override;

Q_SIGNALS:
    void isFirstLoadingChanged();
    void isPullingChanged();
    void contentListChanged();
    void subMenuCountsChanged();
    void selectedSubMenuChanged();
    /// The card of `uniqueId` changed in place.
    void noteChanged(const QString& uniqueId);

private:
    QCoro::Task<std::optional<ContentBean>> decryptNoteItemForList(ContentBean note);
    [[nodiscard]] int indexOf(const QString& uniqueId) const;
    [[nodiscard]] QString userId() const;
    [[nodiscard]] std::optional<QByteArray> vaultKey() const;
    void setFirstLoading(bool on);
    void setPulling(bool on);

    SafetyBoxControllerDeps _deps;
    bool _isFirstLoading = true;
    bool _isPulling = false;
    bool _isSecretChanged = false;
    bool _closed = false;
    int _page = 1;
    int _totalCount = 0;
    bool _isLoadingMore = false;
    bool _isSubMenuExpanded = true;
    std::optional<notes::ElementEvent> _selectedSubMenu;
    QList<ContentBean> _contentList;
    QSet<QString> _undecryptable;
    std::map<notes::ElementEvent, int> _subMenuCounts;
    QList<TagList> _noTags;
    quint64 _uploadListener = 0;
};

}  // namespace vorlen::safety_box
