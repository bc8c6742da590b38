/*
 * Holds what the settings page shows (nickname, avatar, automatic summary, import tip) and carries
 * out its changes. The constructor takes over stored values; onInit then reads the user,
 * subscribes to changes and fetches the configuration. A profile edit runs from setUserInfo over
 * the socket to onAnswer, which saves and shows it only on success. The setters signal only on a
 * real change, so the same value may arrive by several paths. The dependencies are optional and
 * tested before use.
 */
#include "settings/setting_page_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "account/user_info_manager.h"
#include "foundation/config/user_config_manager.h"
#include "foundation/event_bus.h"
#include "foundation/event_names.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "sync/socket_manager_util.h"
#include "sync/socket_models.h"

namespace vorlen {

SettingPageController::SettingPageController(SettingPageDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    if (_deps.store) {
        // A missing key reads as true, so the tip shows until importPageOpened has stored false.
        _showImportTip = _deps.store->get(kImportTipKey, true).toBool(true);
    }
    // The configuration may not be loaded yet; the switch then keeps its initial value until
    // configChanged reports one.
    if (_deps.config && _deps.config->config()) {
        _autoSummary = _deps.config->config()->aiAutoSummaryEnabled;
    }
}

SettingPageController::~SettingPageController() {
    // The listener captures this, so it has to leave the bus before the controller is gone.
    if (_deps.bus && _userListener) {
        offEvent(bus::updataUserInfo, _userListener, *_deps.bus);
    }
}

void SettingPageController::onInit() {
    readUser();
    if (_deps.config) {
        // Connected before the fetch starts, so a change the fetch reports is not missed.
        connect(_deps.config, &UserConfigManager::configChanged, this,
                [this](const UserGlobalConfig& config) { setAutoSummary(config.aiAutoSummaryEnabled); });
        // Runs on by itself; the switch follows the configuration it brings.
        QCoro::Task<> fetching = _deps.config->fetchUserConfig();
        Q_UNUSED(fetching);
    }
    if (_deps.bus) {
        _userListener = onEvent(
            bus::updataUserInfo, this,
            [this] {
                // Only the avatar is read again here; a new nickname is set directly by onAnswer.
                const std::optional<UserInfo> user = _deps.users ? _deps.users->getUserInfo() : std::nullopt;
                setAvatar(user ? user->avatar().value_or(QString()) : QString());
            },
            *_deps.bus);
    }
}

void SettingPageController::readUser() {
    const std::optional<UserInfo> user = _deps.users ? _deps.users->getUserInfo() : std::nullopt;
    setNickname(user ? user->username().value_or(QString()) : QString());
    setAvatar(user ? user->avatar().value_or(QString()) : QString());
}

void SettingPageController::setNickname(const QString& name) {
    if (_nickname != name) {
        _nickname = name;
        Q_EMIT nicknameChanged();
    }
}

void SettingPageController::setAvatar(const QString& avatar) {
    if (_avatar != avatar) {
        _avatar = avatar;
        Q_EMIT avatarChanged();
    }
}

void SettingPageController::setAutoSummary(bool on) {
    if (_autoSummary != on) {
        _autoSummary = on;
        Q_EMIT autoSummaryChanged();
    }
}

void SettingPageController::setEditingName(bool editing) {
    if (_editingName != editing) {
        _editingName = editing;
        Q_EMIT isEditingNameChanged();
    }
}

void SettingPageController::setUserInfo(std::optional<QString> pathUrl, bool updataAvatar) {
    // A name of blanks only is refused. An avatar change passes whatever the editor holds.
    if (_editorText.trimmed().isEmpty() && !updataAvatar) {
        ToastUtil::showErrorToast(QStringLiteral("请填写新的昵称"));
        return;
    }
    if (updataAvatar && (!pathUrl || pathUrl->isEmpty())) {
        ToastUtil::showErrorToast(QStringLiteral("请重新上传头像"));
        return;
    }
    // An avatar change carries only the avatar: a half-typed nickname in the editor is not the
    // user's decision to rename.
    QJsonObject request{{"unique_id", _deps.users ? _deps.users->getUserId() : QString()}};
    if (updataAvatar) {
        request.insert(QStringLiteral("avatar"), *pathUrl);
    } else {
        request.insert(QStringLiteral("name"), _editorText);
    }
    if (!_deps.socket) {
        // Without a socket the failure takes the same path as a real answer, so the user sees the
        // same kind of error.
        onAnswer(socket_code::kNotConnected, std::nullopt, _editorText, pathUrl, updataAvatar);
        return;
    }
    const SendRequestModel model = ScoketHepper::getSendRequestModel(
        kUpdateEvent, kUpdateEvent, QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
    QPointer<SettingPageController> self(this);
    // The text is copied because the user may type on while the request runs; what gets saved must
    // be the name that was sent.
    const QString name = _editorText;
    _deps.socket->sendMessage(model, [self, name, pathUrl, updataAvatar](const SendResponseModel& answer) {
        if (self) {
            self->onAnswer(answer.code.value_or(socket_code::kNotConnected), answer.message, name, pathUrl,
                           updataAvatar);
        }
    });
}

void SettingPageController::onAnswer(int code, const std::optional<QString>& message, const QString& name,
                                     const std::optional<QString>& path, bool avatarUpdate) {
    // On failure nothing is saved and the name editor stays as it is, so the user can try again.
    // The server's message is preferred over the general text.
    if (code != socket_code::kSuccess) {
        ToastUtil::showErrorToast(message && !message->isEmpty() ? *message : QStringLiteral("修改失败"));
        return;
    }
    if (_deps.users) {
        // The stored record is read, changed in one field and written back whole, so its other
        // fields survive.
        if (std::optional<UserInfo> user = _deps.users->getUserInfo()) {
            if (avatarUpdate) {
                user->setAvatar(path.value_or(QString()));
            } else {
                user->setUsername(name);
            }
            _deps.users->saveUserInfo(*user);
        }
    }
    if (avatarUpdate) {
        setAvatar(path.value_or(QString()));
        if (_deps.bus) {
            // This controller hears the event too; it reads back the avatar just saved, and the
            // equal value raises no second signal.
            emitEvent(bus::updataUserInfo, *_deps.bus);
        }
    } else {
        setNickname(name);
    }
    setEditingName(false);
}

void SettingPageController::importPageOpened() {
    if (_deps.store) {
        // Stored even when the tip is already hidden, so the next controller built on this store
        // starts without it.
        _deps.store->put(kImportTipKey, false);
    }
    if (_showImportTip) {
        _showImportTip = false;
        Q_EMIT showImportTipChanged();
    }
}

bool SettingPageController::takeHighlightRequest() {
    if (!_deps.store || !_deps.store->get(kHighlightKey, false).toBool(false)) {
        return false;
    }
    // The request works once: the first call finds true, clears it and returns true, the next
    // returns false.
    _deps.store->put(kHighlightKey, false);
    return true;
}

QCoro::Task<> SettingPageController::toggleAutoSummary() {
    QPointer<SettingPageController> self(this);
    if (!_deps.config) {
        co_return;
    }
    // Asks for the opposite of the shown value but does not set the switch here; that follows
    // configChanged through setAutoSummary.
    auto asking = _deps.config->updateAiAutoSummaryEnabled(!_autoSummary);
    const bool ok = co_await std::move(asking);
    if (!self) {
        co_return;
    }
    if (!ok) {
        ToastUtil::showErrorToast(QStringLiteral("设置保存失败，请检查网络"));
    }
}

void SettingPageController::signOut() {
    // Refused before anything changes: the page stays signed in and long notes stay open.
    if (_deps.recording && _deps.recording()) {
        ToastUtil::showWaringToast(QStringLiteral("录音进行中，请先停止录音后再退出登录"));
        return;
    }
    LogUtils::i(QStringLiteral("settings: sign-out"));
    // The list goes first: signing out ends the home page, and this controller with it.
    if (!_signedOut) {
        _signedOut = true;
        Q_EMIT isSignedOutChanged();
    }
    if (_deps.closeLongNotes) {
        _deps.closeLongNotes();
    }
    if (_deps.exitLogin) {
        // The function is copied to the stack because the call may destroy this controller and
        // _deps with it. Nothing after it may use a member.
        const std::function<void()> exit = _deps.exitLogin;
        exit();
    }
}

}  // namespace vorlen
