#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vorlen {

class EventBus;
class KeyValueStore;
class SocketManagerUtil;
class UserConfigManager;
class UserInfoManager;

/// What the settings list uses of the window.
struct SettingPageDeps {
    SocketManagerUtil* socket = nullptr;
    KeyValueStore* store = nullptr;
    UserInfoManager* users = nullptr;
    UserConfigManager* config = nullptr;
    EventBus* bus = nullptr;
    /// A recording is in progress (sign-out is refused meanwhile); none: never.
    std::function<bool()> recording;
    /// Signs out: locks the box, logs the device out and goes to the sign-in page.
    std::function<void()> exitLogin;
    /// Closes an open long-note window after a sign-out; may be empty.
    std::function<void()> closeLongNotes;
};

/// The settings list: the shown nickname and avatar, the nickname editor, the one-time flags of
/// the page, the automatic-summary switch and sign-out.
class SettingPageController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString nickname READ nickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString avatar READ avatar NOTIFY avatarChanged)
    Q_PROPERTY(bool isEditingName READ isEditingName NOTIFY isEditingNameChanged)
    Q_PROPERTY(bool isSignedOut READ isSignedOut NOTIFY isSignedOutChanged)
    Q_PROPERTY(bool showImportTip READ showImportTip NOTIFY showImportTipChanged)
    Q_PROPERTY(bool autoSummary READ autoSummary NOTIFY autoSummaryChanged)

public:
    static inline const QString kImportTipKey = QStringLiteral("showExtractImportTip");
    static inline const QString kHighlightKey = QStringLiteral("_highlight_auto_summary_");
    static inline const QString kUpdateEvent = QStringLiteral("update_user_info");

    explicit SettingPageController(SettingPageDeps deps, QObject* parent = nullptr);
    ~SettingPageController() override;

    /// Reads the user, refreshes the user configuration and follows "updataUserInfo".
    void onInit();

    [[nodiscard]] const QString& nickname() const { return _nickname; }
    [[nodiscard]] const QString& avatar() const { return _avatar; }
    [[nodiscard]] bool isEditingName() const { return _editingName; }
    [[nodiscard]] bool isSignedOut() const { return _signedOut; }
    [[nodiscard]] bool showImportTip() const { return _showImportTip; }
    [[nodiscard]] bool autoSummary() const { return _autoSummary; }

    /// The nickname editor's text: it survives closing and reopening the editor.
    [[nodiscard]] const QString& editorText() const { return _editorText; }
    void setEditorText(const QString& text) { _editorText = text; }
    void setEditingName(bool editing);

    /// Saves the editor's nickname, or (`updataAvatar`) the uploaded avatar at `pathUrl`, over
    /// the sync socket; the user record changes only on the server's 200.
    void setUserInfo(std::optional<QString> pathUrl = std::nullopt, bool updataAvatar = false);
    /// The import page was opened: its dot goes for good.
    void importPageOpened();
    /// True once when the automatic-summary row was asked to glow (the request is used up).
    bool takeHighlightRequest();
    /// Asks for the opposite automatic-summary value; the switch follows the configuration.
    QCoro::Task<> toggleAutoSummary();
    /// Refused while recording; else signs out and hides the list.
    void signOut();

Q_SIGNALS:
    void nicknameChanged();
    void avatarChanged();
    void isEditingNameChanged();
    void isSignedOutChanged();
    void showImportTipChanged();
    void autoSummaryChanged();

private:
    void readUser();
    void setNickname(const QString& name);
    void setAvatar(const QString& avatar);
    void setAutoSummary(bool on);
    void onAnswer(int code, const std::optional<QString>& message, const QString& name,
                  const std::optional<QString>& path, bool avatarUpdate);

    SettingPageDeps _deps;
    QString _nickname;
    QString _avatar;
    QString _editorText;
    bool _editingName = false;
    bool _signedOut = false;
    bool _showImportTip = true;
    bool _autoSummary = false;
    quint64 _userListener = 0;
};

}  // namespace vorlen
