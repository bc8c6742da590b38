/*
 * Asks the server for one page of dialogues and keeps them without repeats in _dataList, from
 * which the title and the two sections are worked out on each call. A load runs from onInit
 * through loadData to getAiAssistantHistory, which turns a refused, empty or unreadable answer
 * into none, and signals tell how it ended. Deleting goes to the server only and leaves _dataList
 * as it is.
 */
#include "assistant/history_record_logic.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include "foundation/http/dio_manager.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"

namespace vorlen::assistant {

HistoryRecordLogic::HistoryRecordLogic(std::optional<AiAssistantTypeModel> typeModel, DioManager* client,
                                       QObject* parent)
    : QObject(parent), _typeModel(std::move(typeModel)), _client(client) {}

void HistoryRecordLogic::onInit() {
    (void)loadData();
}

// Uses the controller only up to the wait. What follows works on locals, so the coroutine can
// finish even if the controller was destroyed meanwhile.
QCoro::Task<std::optional<ChatHistoryModel>> HistoryRecordLogic::getAiAssistantHistory() {
    QJsonObject query{
        {QStringLiteral("page"), 1}, {QStringLiteral("size"), kPageSize}, {QStringLiteral("category"), 0}};
    if (const auto note = hostNoteId()) {
        query.insert(QStringLiteral("block_unique_id"), *note);
    }
    QCoro::Task<APIResponse<>> asking = VlApiExt::request(
        endpoint(VLApi::getAiAssistantHistory), std::nullopt, DioManager::toQuery(query), {}, _client);
    const APIResponse<> r = co_await std::move(asking);
    // Either code 200 or a set status counts as success, but without data there is nothing to
    // read.
    if (!(r.code == 200 || r.status) || !r.data) {
        co_return std::nullopt;
    }
    auto read = ChatHistoryModel::fromJson(r.data->toObject().value(QStringLiteral("data")).toObject());
    if (!read.ok()) {
        LogUtils::e(QStringLiteral("历史问答读取失败：") + read.error().message());
        co_return std::nullopt;
    }
    co_return std::move(read).value();
}

QCoro::Task<> HistoryRecordLogic::loadData() {
    QPointer<HistoryRecordLogic> self(this);
    QCoro::Task<std::optional<ChatHistoryModel>> asking = getAiAssistantHistory();
    const std::optional<ChatHistoryModel> model = co_await std::move(asking);
    // The controller may have been destroyed during the wait, so members are touched only after
    // this check.
    if (!self) {
        co_return;
    }
    // A failed request and an answer without a list both become an empty list here; then _dataList
    // keeps its rows and only loaded is emitted.
    const QList<ChatItem> list = deduplicateHistory(model && model->list ? *model->list : QList<ChatItem>());
    ++_loads;
    if (!list.isEmpty()) {
        _dataList = list;
        Q_EMIT changed();
    }
    Q_EMIT loaded();
}

QCoro::Task<bool> HistoryRecordLogic::deleteAiAssistHistoryChat(QStringList dialogueIds) {
    const QJsonObject body{{QStringLiteral("dialogue_ids"), QJsonArray::fromStringList(dialogueIds)}};
    QCoro::Task<APIResponse<>> asking =
        VlApiExt::request(endpoint(VLApi::deleteAiAssistHistoryChat), QJsonValue(body), {}, {}, _client);
    const APIResponse<> r = co_await std::move(asking);
    if (!(r.code == 200 || r.status)) {
        LogUtils::e(QStringLiteral("删除历史问答失败：%1").arg(r.code));
        co_return false;
    }
    co_return true;
}

// Ids a, b, a and two empty ones give a, b and both empty ones, in that order.
QList<ChatItem> HistoryRecordLogic::deduplicateHistory(const QList<ChatItem>& list) {
    QList<ChatItem> kept;
    QSet<QString> seen;
    for (const ChatItem& item : list) {
        const QString id = item.uniqueId().value_or(QString());
        if (!id.isEmpty()) {
            if (seen.contains(id)) {
                continue;
            }
            seen.insert(id);
        }
        kept.append(item);
    }
    return kept;
}

QList<ChatItem> HistoryRecordLogic::relatedDataList() const {
    const auto note = hostNoteId();
    if (!note) {
        return _dataList;
    }
    QList<ChatItem> out;
    for (const ChatItem& item : _dataList) {
        // An item without a block id differs from a set note, so it falls to otherDataList, which
        // uses the opposite test.
        if (item.blockUniqueId() == note) {
            out.append(item);
        }
    }
    return out;
}

QList<ChatItem> HistoryRecordLogic::otherDataList() const {
    const auto note = hostNoteId();
    if (!note) {
        return {};
    }
    QList<ChatItem> out;
    for (const ChatItem& item : _dataList) {
        if (item.blockUniqueId() != note) {
            out.append(item);
        }
    }
    return out;
}

QString HistoryRecordLogic::title() const {
    if (_dataList.isEmpty()) {
        return QStringLiteral("历史问答");
    }
    return QStringLiteral("历史问答（%1）").arg(_dataList.size());
}

}  // namespace vorlen::assistant
