// Speech to text of a voice note from its card.
#include <algorithm>

#include "db/note_list_action_helper.h"
#include "foundation/local_log.h"
#include "notes/operations/content_list_controller.h"

namespace vorlen::notes {

namespace {

QString keyOf(const ContentBean& note) {
    return note.unique_id && !note.unique_id->isEmpty() ? *note.unique_id : note.id.value_or(QString());
}

/// The stored row of the note with its append records; none once it is gone.
std::optional<ContentBean> storedCopy(const QString& key) {
    db::NoteListActionHelper::ByIdsOptions options;
    options.withAppend = true;
    for (const auto& item : db::NoteListActionHelper::instance().queryNoteListByIds({key}, options)) {
        if (auto stored = db::NoteListActionHelper::toNote(item)) {
            return stored;
        }
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<> ContentListController::audioAsr(ContentBean note) {
    if (!note.attachment || note.attachment->isEmpty()) {
        co_return;
    }
    const QString key = keyOf(note);
    const Media first = note.attachment->first();
    const QString uid = note.unique_id.value_or(QString());
    note = hostCopy(note);
    note.isTranslationText = TransTexting::transTexting;
    _transcribing.insert(uid);
    replaceShown(note);
    Q_EMIT rowUpdated(key);

    QPointer<ContentListController> self(this);
    std::optional<QString> text;
    if (_deps.transcribe) {
        auto asking = _deps.transcribe(first.id.value_or(QString()), first.path.value_or(QString()),
                                       note.file_duration);
        text = co_await asking;
    }
    if (!self) {
        co_return;
    }
    _transcribing.remove(uid);
    // The answer lands on the stored note: what changed meanwhile stays, a deleted note stays gone.
    std::optional<ContentBean> stored = key.isEmpty() ? std::nullopt : storedCopy(key);
    if (!stored) {
        LogUtils::i(QStringLiteral("语音转文字结束时笔记已不在: ") + key);
        co_return;
    }
    ContentBean done = *stored;
    if (text && !text->isEmpty()) {
        ContentItem line;
        line.insert = text->endsWith(QLatin1Char('\n')) ? *text : *text + QLatin1Char('\n');
        done.content = ContentList{line};
        done.searchStr = *text;
        done.voiceConvertText = *text;
        done.isTranslationText = TransTexting::transTextSuccess;
        // A new text is a new version: the card lays out the text afresh.
        done.update_time = std::max(done.update_time.value_or(0), nowSeconds());
    } else {
        done.isTranslationText = TransTexting::transTextFail;
    }
    LogUtils::i(QStringLiteral("语音转文字: %1, %2 chars").arg(key).arg(text ? text->size() : -1));
    writeRow(done);
    replaceShown(done);
    Q_EMIT rowUpdated(key);
    host().syncNoteChangeToMainPage(done);
    auto sending = uploadContentText(done);
    co_await sending;
}

}  // namespace vorlen::notes
