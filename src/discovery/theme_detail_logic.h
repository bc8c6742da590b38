#pragma once

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>

#include "discovery/detail_list_host.h"
#include "foundation/event_bus.h"
#include "models/theme_cover.h"
#include "notes/tasks/detail_page_sync_manager.h"

namespace vorlen::discovery {

class ThemeManager;

struct ThemeDetailLogicDeps {
    DetailListDeps list;
    /// Every change of the theme goes through it; its change stream reloads the page.
    ThemeManager* manager = nullptr;
    std::function<void(const QString&)> toast;
    EventBus* bus = nullptr;  // the application's bus when unset
};

/// The controller of a theme's detail page: the theme's notes read by their ids from the note
/// table (missing, archived and binned ones left out), the notes the page's composer writes
/// and the picker imports joining the theme, the theme's own changes followed from the theme
/// store, the remark's folding with the list's scroll, and the list host of the page's cards.
class ThemeDetailLogic final : public DetailListHost, public notes::ThemeDetailPage {
    Q_OBJECT
    Q_PROPERTY(bool isAtTop READ isAtTop NOTIFY isAtTopChanged)

public:
    /// The least time the header's sync animation shows for a reload with it.
    static constexpr int kHeadAnimationMs = 400;
    /// The list counts as at its top up to this scroll offset.
    static constexpr int kAtTopOffset = 10;
    /// The server's refusal that the composer's save shows.
    static constexpr int kShownRefusal = 400023;
    static inline const QString kImportFailed = QStringLiteral("导入笔记失败");
    static inline const QString kImported = QStringLiteral("导入笔记成功");

    ThemeDetailLogic(ThemeCover theme, ThemeDetailLogicDeps deps, QObject* parent = nullptr);
    ~ThemeDetailLogic() override;

    [[nodiscard]] const ThemeCover& theme() const { return _theme; }
    [[nodiscard]] bool isAtTop() const { return _atTop; }

    void onInit();
    void onClose();
    /// Reads the theme's notes again; with the head animation the busy flag lasts `delayMs`.
    QCoro::Task<> refreshThemeDetail(int delayMs = kHeadAnimationMs, bool headAnimation = true);
    /// The composer's save: the note joins the theme once (later calls only reload) and the
    /// theme is sent (a create while the server has never had it).
    QCoro::Task<> saveNoteWithTheme(ContentBean note);
    /// The picker's chosen notes join the theme (duplicates dropped, first kept).
    QCoro::Task<> themeImportNote(QStringList ids);
    /// The list's scroll offset: the remark and tags fold away past `kAtTopOffset`.
    void setScrollOffset(int offset);

    // notes::NoteListHost
    void hostRefreshPage() override;
    void hostInitLocationData() override;

    // notes::ThemeDetailPage
    [[nodiscard]] QList<ContentBean>& listedNotes() override { return notesRef(); }
    void rebuildPage() override { Q_EMIT notesChanged(); }
    void rebuildNote(const QString& id) override { Q_EMIT noteChanged(id); }
    [[nodiscard]] QStringList themeNoteIds() const override { return _theme.blocks.value_or(QStringList{}); }

Q_SIGNALS:
    void isAtTopChanged();
    /// The theme was replaced by its stored copy (name, remark, tags may differ).
    void themeChanged();

private:
    void onThemeChanged(const std::optional<ThemeCover>& theme);
    /// Sends the theme as the store knows it: a create for a theme the server never had.
    QCoro::Task<std::optional<ThemeCover>> sendTheme(bool notOnServer,
                                                     std::function<void(int, QString)> onFail);
    [[nodiscard]] QString nowText() const;

    ThemeCover _theme;
    ThemeDetailLogicDeps _deps;
    bool _atTop = true;
    bool _closed = false;
    QMetaObject::Connection _themeConnection;
    EventBus::ListenerId _appDataListener = 0;
    EventBus::ListenerId _relateListener = 0;
};

}  // namespace vorlen::discovery
