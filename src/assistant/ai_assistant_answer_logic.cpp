/*
 * Handles the clicks on an answer row of the assistant chat: copy, regenerate, save as a note,
 * dislike, follow-up questions, sources and the reasoning section. Effects outside the chat go
 * through optional hooks in the two dependency structs, and regenerating or sending goes to the
 * assistant logic when one is attached. Saving and disliking are coroutines that may outlive this
 * object, so they check a guarded pointer after each wait before touching members. The dislike
 * state is kept here by answer id, while the reasoning state is written into the row itself.
 */
#include "assistant/ai_assistant_answer_logic.h"

#include <QJsonArray>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "assistant/ai_assistant_logic.h"
#include "editor/markdown_to_delta.h"
#include "foundation/http/vl_api.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "notes/composer/content_bottom_controller.h"

namespace vorlen::assistant {

AiAssistantAnswerLogic::AiAssistantAnswerLogic(AssistantDeps deps, AnswerDeps answer,
                                               std::optional<AiAssistantTypeModel> typeModel, QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _answer(std::move(answer)), _typeModel(std::move(typeModel)) {}

// Both pointers must change together; callers test assistant() before use, so null is a valid
// argument.
void AiAssistantAnswerLogic::setAssistant(AiAssistantLogic* logic) {
    _logic = logic;
    _logicGuard = logic;
}

void AiAssistantAnswerLogic::toast(const QString& text) const {
    if (_deps.toast && !text.isEmpty()) {
        _deps.toast(text);
    }
}

void AiAssistantAnswerLogic::action(const QString& code) const {
    if (_deps.sendAction) {
        _deps.sendAction(code);
    }
}

void AiAssistantAnswerLogic::clickFun(AiSystemFunEnum fun, const DialogueChat& answer, int rowIndex) {
    switch (fun) {
        case AiSystemFunEnum::copy:
            if (_answer.copyText) {
                _answer.copyText(answer.message.value_or(QString()));
            }
            toast(QStringLiteral("已复制"));
            action(QStringLiteral("0021"));
            break;
        case AiSystemFunEnum::reset:
            reloadChatMsg(rowIndex);
            action(QStringLiteral("0022"));
            break;
        case AiSystemFunEnum::insert_note:
            (void)saveNote(answer.message.value_or(QString()));
            action(QStringLiteral("0020"));
            break;
    }
}

namespace {
// Works only on its argument and touches no object state, which lets it run on a worker thread.
QJsonArray markdownOperations(const QString& markdown) {
    return editor::MarkdownToDelta::markdownToDeltaIsolate(markdown).toJson();
}
}  // namespace

// Takes the text by value because the coroutine needs it after the click handler has returned. An
// empty result does not prove that no note was written: this object may have gone away while the
// composer was still saving.
QCoro::Task<std::optional<QString>> AiAssistantAnswerLogic::saveNote(QString markdown) {
    QPointer<AiAssistantAnswerLogic> self(this);
    QPointer<notes::ContentBottomController> composer(_answer.mainBottomVM);
    QFuture<QJsonArray> converting = QtConcurrent::run(&markdownOperations, markdown);
    const QJsonArray operations = co_await converting;
    // A composer that was never set ends here too, after the conversion.
    if (!self || !composer) {
        co_return std::nullopt;
    }
    const std::optional<ContentBean> saved = co_await composer->recordTextNote(operations);
    if (!self || !saved) {
        co_return std::nullopt;
    }
    ToastUtil::showSuccessToast(QStringLiteral("已保存至笔记"));
    co_return saved->unique_id;
}

void AiAssistantAnswerLogic::reloadChatMsg(int rowIndex) {
    if (assistant()) {
        assistant()->reloadChatMsg(rowIndex);
    }
}

QCoro::Task<> AiAssistantAnswerLogic::clickDislike(DialogueChat answer) {
    const QString id = answer.uniqueId.value_or(QString());
    // Answers without an id cannot be tracked or reported. An id in either set is ignored, so
    // repeated clicks send one request and an accepted dislike cannot be sent again.
    if (id.isEmpty() || _pending.contains(id) || _disliked.contains(id)) {
        co_return;
    }
    QString dialogueId = answer.dialogueId.value_or(QString());
    // The answer's own dialogue id comes first; the open dialogue's id fills in when the row
    // carries none.
    if (dialogueId.isEmpty() && assistant()) {
        dialogueId = assistant()->dialogueModel().dialogueId.value_or(QString());
    }
    if (dialogueId.isEmpty()) {
        toast(QStringLiteral("点踩失败，请稍后重试"));
        co_return;
    }
    _pending.insert(id);
    // Marked before the reply so that the view reacts at once. For id "a", success leaves it in
    // _disliked only; failure takes it out of both sets, and a new click can try again.
    _disliked.insert(id);
    Q_EMIT dislikedChanged();
    action(QStringLiteral("1089"));
    QPointer<AiAssistantAnswerLogic> self(this);
    const QJsonObject body{{QStringLiteral("dialogue_unique_id"), dialogueId},
                           {QStringLiteral("chat_unique_id"), id},
                           {QStringLiteral("evaluation_type"), 2}};
    RequestOptions options;
    options.connectTimeoutMs = 2000;
    options.receiveTimeoutMs = 2000;
    const APIResponse<> r = co_await VlApiExt::request(endpoint(VLApi::aiAssistantChatEvaluation),
                                                       QJsonValue(body), {}, options, _deps.client);
    if (!self) {
        co_return;
    }
    _pending.remove(id);
    // Either sign of success is enough; the dislike is rolled back only when the code is not 200
    // and the status is false as well.
    if (!(r.code == 200 || r.status)) {
        _disliked.remove(id);
        Q_EMIT dislikedChanged();
        toast(QStringLiteral("点踩失败，请稍后重试"));
    }
}

void AiAssistantAnswerLogic::callWordClick(const QString& question) {
    action(QStringLiteral("0005"));
    if (assistant()) {
        (void)assistant()->sendMsg(question);
    }
}

void AiAssistantAnswerLogic::clickSourceConsult(const DialogueChat& answer, int n) {
    const QList<Relate> relates = answer.relates.value_or(QList<Relate>());
    // Source numbers start at 1: with three sources, 1 reads index 0 and 3 reads index 2, while 0
    // and 4 are ignored.
    if (n < 1 || n > relates.size()) {
        return;
    }
    const Relate& source = relates.at(n - 1);
    // A source with a block is one of the user's notes and is looked up by id; without one it is
    // treated as a link.
    if (!source.block) {
        const QUrl url(source.url.value_or(QString()));
        // Only web addresses go to the system opener.
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
            _answer.openUrl) {
            _answer.openUrl(url);
        } else {
            // Also reached when no opener is set. Only the scheme is logged, not the address.
            LogUtils::i(QStringLiteral("ai source not opened: scheme %1").arg(scheme));
        }
        return;
    }
    const QString id = source.block->unique_id.value_or(QString());
    if (id.isEmpty() || !_answer.findNote) {
        return;
    }
    const std::optional<ContentBean> note = _answer.findNote(id);
    if (note && _answer.openNotePreview) {
        _answer.openNotePreview(*note);
    }
}

void AiAssistantAnswerLogic::clickReasoningExpand(DialogueChat& answer) {
    // A row whose stream is still running counts as expanded even if the flag was never set, so
    // the click collapses it. With the stream stopped and the flag unset, the same click expands
    // it.
    const bool expanded = answer.isUnfoldContent == true || answer.isStopChatStream == false;
    answer.isUnfoldContent = !expanded;
    // The row is named by the first id it has; one with neither id is announced under the fixed
    // waiting tag, which the receiver has to match.
    const QString rowId = answer.uniqueId         ? *answer.uniqueId
                          : answer.sourceUniqueId ? *answer.sourceUniqueId
                                                  : QStringLiteral("ai_assistant_wait_answer_tag");
    Q_EMIT rowChanged(rowId);
}

}  // namespace vorlen::assistant
