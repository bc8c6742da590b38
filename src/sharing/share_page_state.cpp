/*
 * Holds the choices behind a shared picture. Starting it loads the stored template and header
 * setting, then asks the server whether the footer may show; that answer comes later and is
 * dropped if the page is gone. The setters change the state at once, report the click, store the
 * value and signal the change.
 */
#include "sharing/share_page_state.h"

#include <QPointer>

#include <algorithm>

#include "foundation/key_value_store.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "sharing/share_link_requests.h"

namespace vorlen::sharing {

namespace {

/// Answers the content check into the page while it still shows.
QCoro::Task<> checkContent(QPointer<SharePageState> page, QString uniqueId, DioManager* client,
                           std::function<void(bool)> apply) {
    auto checking = ShareLinkRequests::isAuthenticateViolations(uniqueId, client);
    const bool allowed = co_await std::move(checking);
    if (page) {
        apply(allowed);
    }
}

}  // namespace

SharePageState::SharePageState(const ContentBean& note, SharePageDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {
    // The note is copied by way of its JSON; if that cannot be read back, a plain copy serves
    // instead.
    ReadResult<ContentBean> copy = ContentBean::fromJson(note.toJson());
    _item = copy.ok() ? std::move(copy).value() : note;
}

void SharePageState::start() {
    // This goes first because it resets the footer to not allowed, which would otherwise wipe out
    // an answer already applied.
    loadChoices();
    QPointer<SharePageState> self(this);
    (void)checkContent(self, _item.unique_id.value_or(QString()), _deps.client, [self](bool allowed) {
        if (!self) {
            return;
        }
        // Set for a refusal too, which emits no signal when the footer was already off.
        self->_contentChecked = true;
        if (allowed != self->_footerAllowed) {
            self->_footerAllowed = allowed;
            Q_EMIT self->changed();
        }
    });
}

void SharePageState::loadChoices() {
    _footerAllowed = false;
    if (_deps.store) {
        _hideHeader = _deps.store->get(kHeaderHideKey, false).toBool(false);
        _selected = _deps.store->get(kTemplateKey, kDefaultTemplateIndex).toInt(kDefaultTemplateIndex);
    } else {
        _selected = kDefaultTemplateIndex;
    }
    _options = templateList(_deps.skins ? _deps.skins() : QList<NoteSkinList>());
    // A stored index may not fit the current list: 7 with five options falls back to 0, while the
    // store keeps the 7.
    if (_selected < 0 || _selected >= _options.size()) {
        _selected = 0;
    }
    Q_EMIT changed();
}

const ShareTemplateOption& SharePageState::curOption() const {
    return _options.at(std::clamp(_selected, 0, int(_options.size()) - 1));
}

void SharePageState::setTemplateIndexSelect(int index) {
    // Unlike loading, this takes the nearest end: 9 with five options becomes 4.
    const int i = std::clamp(index, 0, int(_options.size()) - 1);
    static const PointActionType points[] = {
        PointActionType::shareTemplate1Click, PointActionType::shareTemplate2Click,
        PointActionType::shareTemplate3Click, PointActionType::shareTemplate4Click,
        PointActionType::shareTemplate5Click, PointActionType::shareTemplate6Click};
    // Only the first six positions have a click point; later ones are selected and stored without
    // one.
    if (i < 6) {
        SendPointManager::sendPointActionType(points[i], _deps.client);
    }
    _selected = i;
    if (_deps.store) {
        _deps.store->put(kTemplateKey, i);
    }
    Q_EMIT changed();
}

void SharePageState::setHideHeader(bool hide) {
    LogUtils::d(QStringLiteral("头像是否隐藏：") + (hide ? QStringLiteral("true") : QStringLiteral("false")));
    _hideHeader = hide;
    SendPointManager::sendPointActionType(PointActionType::shareTemplateHeadHideClick, _deps.client);
    if (_deps.store) {
        _deps.store->put(kHeaderHideKey, hide);
    }
    Q_EMIT changed();
}

}  // namespace vorlen::sharing
