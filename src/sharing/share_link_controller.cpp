/*
 * Keeps the share link of one note in step with two options, whether the page may be saved and
 * whether audio is shown. Opening the page and changing an option each start a request, and a
 * counter makes sure that the answer to the newest one wins. Copying uses the link at hand or
 * waits for a fresh one. Start with onInit(), which loads the stored options before it asks for
 * the link; the destructor ends the config subscription.
 */
#include "sharing/share_link_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "foundation/config/app_config_manager.h"
#include "foundation/config/app_global_config.h"
#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"
#include "foundation/toast_util.h"
#include "sharing/share_link_requests.h"

namespace vorlen::sharing {

ShareLinkController::ShareLinkController(ContentBean note, ShareLinkDeps deps, QObject* parent)
    : QObject(parent), _note(std::move(note)), _deps(std::move(deps)) {}

ShareLinkController::~ShareLinkController() {
    onClose();
}

void ShareLinkController::onInit() {
    const QString uid = _note.unique_id.value_or(QString());
    if (_deps.store) {
        _allowSave = sp_storage::get(*_deps.store, SPStorage::userSharePageSaveUrlVL, true).toBool(true);
        // The audio choice is read with the note's id, the save choice without one. With no store,
        // both fields keep their initial values.
        _showAudio = sp_storage::get(*_deps.store, SPStorage::isShareShowAudio, false, uid).toBool(false);
    }
    // Read once now, since the config may already be there, and again at each fetch.
    readSaveRow();
    if (_deps.config) {
        _configSubscription = connect(_deps.config, &AppConfigManager::configFetched, this, [this] {
            readSaveRow();
            Q_EMIT changed();
        });
    }
    Q_EMIT changed();
    (void)requestShareLink();
}

void ShareLinkController::onClose() {
    QObject::disconnect(_configSubscription);
}

void ShareLinkController::readSaveRow() {
    const std::optional<AppGlobalConfig>* config = _deps.config ? &_deps.config->config() : nullptr;
    _saveRow = config && *config && (*config)->phoneSystemConfig &&
               (*config)->phoneSystemConfig->isShareSaveNoteSwitch == 1;
}

void ShareLinkController::setShareShowAudio(bool value) {
    // The old link was made with the previous option, so it is emptied before the new request; a
    // copy tap in between then waits instead of copying it.
    _shareLink = QString();
    _showAudio = value;
    if (_deps.store) {
        sp_storage::put(*_deps.store, SPStorage::isShareShowAudio, value,
                        _note.unique_id.value_or(QString()));
    }
    Q_EMIT changed();
    (void)requestShareLink();
}

void ShareLinkController::setShareIsSaveVL(bool value) {
    _shareLink = QString();
    _allowSave = value;
    if (_deps.store) {
        sp_storage::put(*_deps.store, SPStorage::userSharePageSaveUrlVL, value);
    }
    Q_EMIT changed();
    (void)requestShareLink();
}

QCoro::Task<std::optional<QString>> ShareLinkController::requestShareLink() {
    QPointer<ShareLinkController> self(this);
    const QString uid = _note.unique_id.value_or(QString());
    // Each call takes the next number. If an option changes while request 1 is pending, request 2
    // raises the counter, and answer 1 is dropped even if it arrives last.
    const quint64 ticket = ++_linkRequest;
    auto asking = ShareLinkRequests::getShareLink(uid, _allowSave, _showAudio, _deps.client);
    ++_linkRequestsOpen;
    const std::optional<QString> link = co_await std::move(asking);
    // The controller may be destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) {
        co_return std::nullopt;
    }
    --_linkRequestsOpen;
    if (ticket != _linkRequest) {
        LogUtils::i(QStringLiteral("分享链接: 丢弃过时的回答"));
        co_return std::nullopt;
    }
    if (!link) {
        co_return std::nullopt;  // the shown link stays as it was
    }
    _shareLink = link;
    Q_EMIT changed();
    // A copy: returning the member itself lets the coroutine's promise move it out.
    const std::optional<QString> current = _shareLink;
    co_return current;
}

QCoro::Task<> ShareLinkController::onCopyLinkTap() {
    QPointer<ShareLinkController> self(this);
    if (_shareLink && !_shareLink->isEmpty()) {
        copyLink();
        co_return;
    }
    ToastUtil::showLoading(kGenerating);
    auto asking = requestShareLink();
    const std::optional<QString> link = co_await std::move(asking);
    // Dismissed before the check on the controller, so the loading toast does not stay behind when
    // the page closes during the wait.
    ToastUtil::dismiss();
    if (!self) {
        co_return;
    }
    if (link && !link->isEmpty()) {
        copyLink();
    } else {
        ToastUtil::showToast(kGenerateFailed);
    }
}

void ShareLinkController::copyLink() {
    // Without a name source the invitation is built with an empty name.
    const QString name = _deps.userName ? _deps.userName() : QString();
    QGuiApplication::clipboard()->setText(
        ShareLinkRequests::invitationText(name, _shareLink.value_or(QString())));
    ToastUtil::showToast(kCopied);
}

}  // namespace vorlen::sharing
