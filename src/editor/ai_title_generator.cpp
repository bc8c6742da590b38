/*
 * Sends the document's text to the title endpoint and puts the answer at the head of the document.
 * generateTitle() checks its conditions, raises the generating flag, waits for the server, reports
 * the outcome as a toast and lowers the flag again.
 */
#include "editor/ai_title_generator.h"

#include "editor/rich_text_controller.h"
#include "editor/usage_points.h"
#include "foundation/http/vl_api.h"
#include "foundation/toast_util.h"

namespace vorlen::editor {

AiTitleGenerator::AiTitleGenerator(RichTextController* controller, DioManager* client, QObject* parent)
    : QObject(parent), _controller(controller), _client(client) {}

void AiTitleGenerator::setGenerating(bool on) {
    if (on == _generating) {
        return;
    }
    _generating = on;
    Q_EMIT generatingChanged();
}

bool AiTitleGenerator::applyTitle(const QString& title) {
    if (!_controller) {
        return false;
    }
    // With no retain in front, the change inserts at position 0. The header attribute sits on the
    // line break because a Delta formats a line through its ending. The caret lands after that
    // break: a 5-character title puts it at 6.
    Delta change;
    change.insert(title).insert(QStringLiteral("\n"), {{QStringLiteral("header"), 1}});
    return _controller->compose(change, TextSelection::collapsed(int(title.size()) + 1));
}

QCoro::Task<> AiTitleGenerator::generateTitle() {
    if (_generating || !_controller) {
        co_return;
    }
    EditorUsagePoints::report(PointActionType::clickAIGenerateTitleButton);
    const QString content = _controller->plainText().trimmed();
    if (content.size() < kMinimumLength) {
        ToastUtil::showWaringToast(QStringLiteral("当前字数不足10字，无法生成标题"));
        co_return;
    }
    setGenerating(true);
    // The generator can be destroyed while the request runs, so this guard must be tested before
    // any member is touched after the wait.
    QPointer<AiTitleGenerator> self(this);
    const QJsonObject request{{QStringLiteral("content"), content}};
    const std::optional<QJsonValue> data = QJsonValue(request);
    const APIResponse<> answer =
        co_await VlApiExt::request(endpoint(VLApi::generateTitle), data, {}, {}, _client);
    if (!self) {
        co_return;
    }
    if (answer.code == 200 || answer.status) {
        // The title sits in the body at "data" then "title".
        const QJsonObject body = answer.data ? answer.data->toObject() : QJsonObject();
        // A missing or differently typed "data" becomes an empty object, so the title is then
        // undefined and ends in the last branch.
        const QJsonObject payload = body.value(QStringLiteral("data")).toObject();
        const QJsonValue title = payload.value(QStringLiteral("title"));
        if (title.isString()) {
            // A title past the length cap is refused with the cap's own message.
            if (applyTitle(title.toString())) {
                ToastUtil::showSuccessToast(QStringLiteral("标题生成成功"));
            }
        } else if (!title.isUndefined() && !title.isNull()) {
            ToastUtil::showErrorToast(QStringLiteral("标题生成失败: title is not text"));
        } else {
            ToastUtil::showErrorToast(QStringLiteral("标题生成失败：数据格式错误"));
        }
    } else {
        ToastUtil::showErrorToast(answer.msg.isEmpty() ? QStringLiteral("标题生成失败") : answer.msg);
    }
    setGenerating(false);
}

}  // namespace vorlen::editor
