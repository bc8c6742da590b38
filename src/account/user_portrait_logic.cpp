/*
 * Runs a branching questionnaire as a stack of pages: going forward pushes a page chosen by the
 * answers, going back pops one, and the top page is the one being answered. The static entry point
 * fetches the question tree and hands it to a callback that opens the dialog; the logic object is
 * then built from that tree. Completion gathers the answers of the whole stack and sends them,
 * cancelling sends an ignore request, and both refresh the user afterwards. Requests may outlast
 * the object, so their coroutines copy what they need before the first suspension.
 */
#include "account/user_portrait_logic.h"

#include "foundation/clock.h"
#include "foundation/http/dio_manager.h"
#include "foundation/http/remote_image_loader.h"
#include "foundation/http/user_info_request_manager.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"

#include <QJsonObject>
#include <QPointer>

namespace vorlen {

QCoro::Task<std::optional<PortraitCategoryModel>> UserPortraitApis::getPortraitCategory(DioManager& client) {
    // Every argument is a named local: GCC 12 mishandles temporaries inside co_await.
    const QString path = QStringLiteral("/v1/portrait_category");
    const std::optional<QJsonObject> query;
    const FailCallback fail;
    const RequestOptions options;
    const std::optional<QJsonValue> data = co_await client.executeGet(path, query, fail, options, false);
    if (!data || !data->isObject()) {
        co_return std::nullopt;
    }
    co_return PortraitCategoryModel::fromJson(data->toObject()).optional();
}

QCoro::Task<std::optional<QJsonValue>> UserPortraitApis::savePortraitCategory(DioManager& client,
                                                                              const QJsonArray& answers) {
    // The key is spelled "potraits" in the request itself; correcting the spelling here would
    // change what the server receives.
    const QJsonObject body{{QStringLiteral("potraits"), answers}};
    const QString path = QStringLiteral("/v1/user/portrait");
    const FailCallback fail;
    const RequestOptions options;
    const std::optional<QJsonValue> result = co_await client.execute(path, body, fail, options, true);
    co_return result;
}

QCoro::Task<std::optional<QJsonValue>> UserPortraitApis::ignorePortraitDialog(DioManager& client) {
    const QString path = QStringLiteral("/v1/user/portrait/ignore");
    const std::optional<QJsonObject> body;
    const FailCallback fail;
    const std::optional<QJsonValue> result = co_await client.executePut(path, body, fail, true);
    co_return result;
}

UserPortraitLogic::UserPortraitLogic(PortraitCategoryModel root, DioManager* client,
                                     std::function<void()> refreshUser, QObject* parent)
    : QObject(parent), _root(std::move(root)), _client(client), _refreshUser(std::move(refreshUser)) {
    // The stack starts with the root page and onPreStepTap() never removes the last one, so
    // _pages.last() is valid everywhere in this class.
    _pages.append(QuestionPage{{_root}, {}});
    if (!_refreshUser) {
        _refreshUser = []() { (void)UserInfoRequestManager::instance().requestUserInfo(); };
    }
}

// Returns a reference so that the flag can be reset from outside; all instances share it.
bool& UserPortraitLogic::shownInRun() {
    static bool shown = false;
    return shown;
}

bool UserPortraitLogic::claimShowing() {
    if (shownInRun()) {
        return false;
    }
    shownInRun() = true;
    return true;
}

QCoro::Task<> UserPortraitLogic::mayShowUserPortrait(DioManager* client, Clock& clock, QObject* context,
                                                     std::function<void(const PortraitCategoryModel&)> show) {
    // A null context counts as one that is already gone, so nothing is shown for it. The clock is
    // kept by address and must live until the pause is over.
    const QPointer<QObject> guard(context);
    DioManager* c = client ? client : &DioManager::getInstance();
    Clock* timer = &clock;
    const std::function<void(const PortraitCategoryModel&)> open = std::move(show);
    const std::optional<PortraitCategoryModel> root = co_await UserPortraitApis::getPortraitCategory(*c);
    // Checking the flag here spares the pause when the dialog was already shown.
    if (!root || !guard || shownInRun()) {
        co_return;
    }
    co_await sleepFor(*timer, kOpenDelayMs, guard.data());
    // Both conditions can change during the pause, for instance when a second call opens the
    // dialog first. The flag is only read here; claimShowing() is what sets it.
    if (guard && !shownInRun()) {
        open(*root);
    }
}

QCoro::Task<std::optional<QImage>> UserPortraitLogic::loadIcon(const QString& url) const {
    // The client outlives the dialog; nothing of this logic is used after the first suspension.
    return RemoteImageLoader::load(client(), url);
}

DioManager& UserPortraitLogic::client() const {
    return _client ? *_client : DioManager::getInstance();
}

const QList<PortraitCategoryModel>& UserPortraitLogic::currentCategoryModels() const {
    return _pages.last().categories;
}

const QList<SelectedRecord>& UserPortraitLogic::currentSelectRecords() const {
    return _pages.last().records;
}

std::optional<SelectedRecord> UserPortraitLogic::answerOf(qint64 categoryId) const {
    for (const SelectedRecord& r : currentSelectRecords()) {
        if (r.categoryId == categoryId) {
            return r;
        }
    }
    return std::nullopt;
}

bool UserPortraitLogic::isCurrentPageCompleted() const {
    const QuestionPage& page = _pages.last();
    // onChipItemTap() keeps one record per category id, so equal counts mean that every category
    // is answered: three categories with two records are incomplete. This relies on ids being
    // distinct within a page.
    if (page.records.size() != page.categories.size()) {
        return false;
    }
    for (const SelectedRecord& r : page.records) {
        // A chosen free-text answer counts only with visible text; "  " trims to nothing and keeps
        // the page incomplete.
        if (r.item.type == kFreeText && r.text.value_or(QString()).trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

bool UserPortraitLogic::isLastPage() const {
    const PortraitCategoryModel& last = currentCategoryModels().last();
    if (!last.children.isEmpty()) {
        return false;
    }
    // Any answer of the last category that could lead to another page makes this false, whether or
    // not it is the one selected.
    for (const PortraitItem& item : last.portraits) {
        if (item.relation) {
            return false;
        }
    }
    return true;
}

void UserPortraitLogic::onChipItemTap(const PortraitCategoryModel& category, const PortraitItem& item,
                                      const std::optional<QString>& inputText) {
    QList<SelectedRecord>& records = _pages.last().records;
    // Answering again replaces the old record and moves the category to the end: A, B, then A
    // again leaves B, A. onNextStepTap() depends on this order, since it takes the last record as
    // the latest answer.
    records.removeIf([&](const SelectedRecord& r) { return r.categoryId == category.id; });
    records.append(SelectedRecord{category.id, item, inputText});
    Q_EMIT answersChanged();
}

void UserPortraitLogic::cancelSelectItem(const PortraitCategoryModel& category) {
    _pages.last().records.removeIf([&](const SelectedRecord& r) { return r.categoryId == category.id; });
    Q_EMIT answersChanged();
}

void UserPortraitLogic::onNextStepTap() {
    if (!isCurrentPageCompleted()) {
        ToastUtil::showWaringToast(QStringLiteral("请填写信息后再点下一步"));
        return;
    }
    const QuestionPage& page = _pages.last();
    // The latest answer's own follow-up goes before the children of the page's last category; with
    // neither, the page stays. Both references point into _pages, so the new page is built from
    // copies and neither may be used after the append.
    const PortraitItem& latest = page.records.last().item;
    if (latest.relation) {
        _pages.append(QuestionPage{{*latest.relation}, {}});
    } else if (!page.categories.last().children.isEmpty()) {
        _pages.append(QuestionPage{page.categories.last().children, {}});
    } else {
        return;
    }
    Q_EMIT pagesChanged();
}

void UserPortraitLogic::onPreStepTap() {
    if (_pages.size() > 1) {
        // The page's answers go with it, so potraits() covers only the path currently taken, while
        // the page underneath still has its answers.
        _pages.removeLast();
        Q_EMIT pagesChanged();
    }
}

QJsonArray UserPortraitLogic::potraits() const {
    QJsonArray list;
    for (const QuestionPage& page : _pages) {
        for (const SelectedRecord& r : page.records) {
            QJsonObject o{{QStringLiteral("portrait_id"), r.item.id}};
            // Presence decides, not content: an answer with id 7 and no text yields only
            // "portrait_id": 7, while an empty text that was set is still sent.
            if (r.text) {
                o.insert(QStringLiteral("custom_portrait"), *r.text);
            }
            list.append(o);
        }
    }
    return list;
}

void UserPortraitLogic::onCompleteTap() {
    if (!isCurrentPageCompleted()) {
        ToastUtil::showInfoToast(QStringLiteral("请填写所有信息后再点完成"));
        return;
    }
    (void)save(potraits());
    sendPoint(PointActionType::saveUserPortrait);
    // The dialog closes without waiting for the save, and its outcome is not reported back here.
    Q_EMIT closeRequested();
}

void UserPortraitLogic::onCancelTap() {
    Q_EMIT closeRequested();
    (void)ignore();
}

// Both requests keep their own copies: the dialog (and this logic) may be gone when they end.
QCoro::Task<> UserPortraitLogic::save(const QJsonArray& answers) {
    // The argument is a temporary of onCompleteTap() that dies once this coroutine first suspends,
    // so the copy has to come before the co_await.
    const QJsonArray list = answers;
    DioManager* c = &client();
    const std::function<void()> refresh = _refreshUser;
    (void)co_await UserPortraitApis::savePortraitCategory(*c, list);
    // Runs whatever the request returned. The constructor replaces an empty function, so the call
    // always has a target.
    refresh();
}

QCoro::Task<> UserPortraitLogic::ignore() {
    DioManager* c = &client();
    const std::function<void()> refresh = _refreshUser;
    (void)co_await UserPortraitApis::ignorePortraitDialog(*c);
    refresh();
}

}  // namespace vorlen
