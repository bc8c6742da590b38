#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

#include "db/typed/theme_dao.h"
#include "discovery/theme_service.h"
#include "models/theme_cover.h"
#include "notes/cards/note_with_theme_logic.h"

namespace vorlen {
class CentrifugeManager;
class KeyValueStore;
namespace db {
class ThemeBlockRelationHelper;
class ThemeHelper;
}  // namespace db
}  // namespace vorlen

namespace vorlen::discovery {

/// What the theme store works with; the composition root fills it from the window's services.
struct ThemeManagerDeps {
    db::ThemeHelper* themes = nullptr;
    db::ThemeBlockRelationHelper* links = nullptr;
    KeyValueStore* store = nullptr;
    /// The API client (the process's when null).
    DioManager* api = nullptr;
    std::function<bool()> online;
    /// The signed-in user's id text: the suffix of the per-user keys.
    std::function<QString()> userId;
    /// Uploads a picked cover; the object-storage key, or nothing when it failed.
    std::function<QCoro::Task<std::optional<QString>>(QString localPath)> uploadCover;
    std::function<void(const QString&)> toast;
    /// The server-corrected clock in milliseconds; the theme table's clock when empty, so that
    /// every stamp of a theme (links included) comes from one clock.
    std::function<qint64()> nowMs;
};

/// Failure of a theme operation: a code (-1 for local failures) and a message.
using ThemeFail = std::function<void(int code, const QString& message)>;

/// The one way themes are created, changed, deleted, pulled and listed: stored locally first,
/// announced on `themeChanged`, sent when the network is reachable and re-sent by the catch-up
/// pass while pending (sync state 1 or 3). Nothing throws to the caller.
class ThemeManager final : public QObject, public notes::cards::ThemeSource {
    Q_OBJECT

public:
    explicit ThemeManager(ThemeManagerDeps deps, QObject* parent = nullptr);
    ~ThemeManager() override;

    [[nodiscard]] db::ThemeSortType sortOrder() const { return _sortOrder; }
    /// Makes `order` current, stores it for the user and announces a reload.
    void updateSortOption(db::ThemeSortType order);

    /// Reads the user's pull time and order, pulls, then starts the catch-up pass.
    QCoro::Task<> initialize();
    /// Stores a new theme (create, state 1), announces it and sends it when online; the stored
    /// theme, or nothing when the local store failed.
    QCoro::Task<std::optional<ThemeCover>> createTheme(ThemeCover theme, ThemeFail onFail = {});
    QCoro::Task<std::optional<ThemeCover>> editTheme(ThemeCover theme, ThemeFail onFail = {});
    /// A theme never sent goes at once; any other is soft-deleted, then deleted on the server.
    QCoro::Task<bool> deleteTheme(ThemeCover theme);
    /// Sends every pending theme, one after the other; the number sent successfully.
    QCoro::Task<int> syncAllPendingThemes();
    /// Pulls the themes changed since `pullTime` (seconds) and stores them.
    QCoro::Task<QList<ThemeCover>> fetchThemeList(qint64 pullTime);
    /// The user's live themes in `order`, filtered by name; empty on failure.
    [[nodiscard]] QList<ThemeCover> getAllThemeList(db::ThemeSortType order, const QString& search = {});
    /// The notification client's theme handler: a "delete" removes the theme, then it pulls.
    QCoro::Task<> receivedThemeInfo(QJsonObject data, QString eventType);
    [[nodiscard]] qint64 pullTime() const;
    /// The stamp of a change: the server-corrected time as ISO-8601 text.
    [[nodiscard]] QString nowText() const;
    /// A theme whose create was never answered by the server (create, sync state 1 or 3).
    [[nodiscard]] static bool isNotOnServer(const ThemeCover& theme);
    /// The unique ids of the user's local notes carrying any of `tagNames`, in the order the
    /// note store gives them; empty (without a look-up) for no names.
    [[nodiscard]] static QStringList tagWithNote(const QStringList& tagNames);

    /// Makes this manager the notification client's theme handler (before the client starts).
    void listenToNotices(CentrifugeManager& notices);
    /// Every theme stamp (the manager's and the theme-note links') from the server-corrected
    /// clock of the API's answers.
    static void installServerClock();

    // notes::cards::ThemeSource
    QCoro::Task<QHash<QString, ThemeCover>> getNoteWithThemeMap() override;
    int subscribe(std::function<void(const std::optional<ThemeCover>&)> onChange) override;
    void unsubscribe(int id) override;

Q_SIGNALS:
    /// A copy of a stored or changed theme, or nothing: everything is to be reloaded.
    void themeChanged(const std::optional<vorlen::ThemeCover>& theme);
    void sortOrderChanged();

private:
    /// A send's end: the record as the send left it, and whether the send gave a theme back.
    struct Sent {
        ThemeCover theme;
        bool gave = false;
    };
    QCoro::Task<Sent> syncCreateTheme(ThemeCover theme, ThemeFail onFail, bool isEditThemeCall);
    QCoro::Task<Sent> syncEditTheme(ThemeCover theme, ThemeFail onFail, bool isCreateThemeCall);
    /// The create (`create`) or edit send and what its answer does; `fromOtherCall`: the send is
    /// the other one's fallback, which never falls back again.
    QCoro::Task<Sent> syncTheme(ThemeCover theme, ThemeFail onFail, bool create, bool fromOtherCall);
    /// False when the cover upload failed (the theme is then stored pending).
    QCoro::Task<bool> syncCreateCoverOss(ThemeCover* theme);
    /// One send of the theme: counted from its start to its answer, it goes once the theme is
    /// ready; none when it did not go or the manager went away while it waited.
    QCoro::Task<std::optional<APIResponse<>>> sendOnce(
        ThemeCover* theme, QCoro::Task<APIResponse<>> (ThemeService::*request)(ThemeCover));
    /// The cover is uploaded and no newer stamp is stored: the request may go.
    QCoro::Task<bool> readyToSend(ThemeCover* theme);
    /// An accepted request: the theme is synced (state 2), stored and announced.
    ThemeCover accepted(ThemeCover theme);
    /// A refused request: the theme stays pending (state 3) and the caller hears why.
    ThemeCover refused(ThemeCover theme, const ThemeFail& onFail, const APIResponse<>& answer);
    /// True when the table holds a newer stamp than the request's (whole seconds).
    [[nodiscard]] bool isSyncRequestOutdated(const QString& id, const std::optional<QString>& updatedAt);
    /// A skipped request leaves the stored row pending, so the catch-up sends the newest row.
    void keepPending(const QString& id);
    /// Counts a send of the theme from its start to its answer.
    void beginSending(const QString& id) { ++_sending[id]; }
    void endSending(const QString& id);
    bool saveThemesToDb(const QList<ThemeCover>& themes);
    void notifyUpdate(const std::optional<ThemeCover>& theme);
    void stamp(ThemeCover& theme) const;
    bool store(const ThemeCover& theme);
    void linkNotes(ThemeCover& theme, const QString& step);
    [[nodiscard]] qint64 nowMs() const;
    void fail(const ThemeFail& onFail, int code, const QString& message) const;

    ThemeManagerDeps _deps;
    ThemeService _service;
    db::ThemeSortType _sortOrder = db::ThemeSortType::updatedAtDesc;
    std::map<int, QMetaObject::Connection> _subscriptions;
    /// Themes whose request is on its way: the catch-up pass leaves them to that send.
    QHash<QString, int> _sending;
    int _nextSubscription = 1;
};

}  // namespace vorlen::discovery
