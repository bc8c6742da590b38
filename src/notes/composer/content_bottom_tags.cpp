// Tags of new notes, the input's tag start and cache, the other windows' calls and the
// automatic summary after a send.
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimer>

#include "db/db_current_user.h"
#include "editor/custom_quill_controller.h"
#include "editor/db_note_mention_store.h"
#include "editor/key_value_access.h"
#include "editor/note_mention_search.h"
#include "editor/rich_document.h"
#include "foundation/file_select_helper.h"
#include "foundation/image_clipboard_writer.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "notes/composer/composer_input_cache.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/new_note_rows.h"
#include "notes/content_controller.h"

namespace vorlen::notes {

// Leading and trailing whitespace is trimmed first, so "#work " counts as a lone tag, while "#work
// plan" and a bare "#" do not: after the '#' the pattern wants one or more characters without a
// space. The static expression is compiled once and reused by later calls.
bool ContentBottomController::isOnlyTag() const {
    static const QRegularExpression onlyTag(QStringLiteral("^#\\S+$"));
    return onlyTag.match(_document->plainText().trimmed()).hasMatch();
}

// Both tag setters run this before they insert at offset 0 with a replaced length of 0, so
// whatever text should go must be gone by then. The caret is put at 0 for the same reason: an old
// position could lie past the end of the shorter text.
void ContentBottomController::clearInput() {
    _cache->reset();
    if (_editor) {
        _editor->updateSelection(editor::TextSelection::collapsed(0));
    }
}

// Puts "#name " into the input only when nothing of the user's is lost by it: the input must be
// empty or hold just another tag.
void ContentBottomController::setTagIntoInput(const QString& name) {
    if (name.isEmpty() || isSafetyBox()) {
        return;
    }
    // With "#work" in the input a new tag replaces it; with "#work call back" the method leaves
    // without touching the draft.
    if (!_document->plainText().trimmed().isEmpty() && !isOnlyTag()) {
        return;
    }
    clearInput();
    const QString text = QStringLiteral("#") + name + QStringLiteral(" ");
    // The 2 counts the '#' and the trailing space: "work" becomes "#work ", six characters, and
    // the caret lands at 6, behind the space, ready for typing.
    const editor::TextSelection caret = editor::TextSelection::collapsed(int(name.size()) + 2);
    if (_editor) {
        _editor->replaceText(0, 0, text, caret);
    } else {
        _document->replace(0, 0, text);
    }
    Q_EMIT focusRequested();
}

// Unlike setTagIntoInput, this clears the input before any check, so earlier text goes even when
// no tag follows. The tag is filled in only for a composer without a book, theme or safety box,
// while the tag menu is selected and names a tag.
void ContentBottomController::setTagIntoInputByTagList() {
    clearInput();
    if (_editor) {
        // Told here because the returns below may end the method without another edit, and the
        // listeners would then miss the cleared input.
        _editor->notifyListeners();
    }
    if (!_deps.mainVM || isSafetyBox() || _options.bookId || _options.themeId) {
        return;
    }
    if (_deps.mainVM->selectMenu() != ElementEvent::tagListBtn || _deps.mainVM->actionTagName().isEmpty()) {
        return;
    }
    const QString name = _deps.mainVM->actionTagName();
    const QString text = QStringLiteral("#") + name + QStringLiteral(" ");
    if (_editor) {
        _editor->replaceText(0, 0, text, editor::TextSelection::collapsed(int(name.size()) + 2));
    } else {
        _document->replace(0, 0, text);
    }
    Q_EMIT focusRequested();
}

// Writes the links between the note and its tags first, then the user's own tag rows, both with
// the same action as an int. No tags means no writes. Nothing in the body suspends, so the rows
// are handled by the time the first co_return is reached.
QCoro::Task<> ContentBottomController::updataTagList(ContentBean note, QStringList tags,
                                                     BlockActiveType action) {
    if (tags.isEmpty()) {
        co_return;
    }
    const QString user = userId();
    const QString noteId = note.id.value_or(note.unique_id.value_or(QString()));
    new_note_rows::writeTagLinks(tags, noteId, user, int(action));
    new_note_rows::writeUserTags(tags, user, int(action));
}

// Takes an event with a "call" map (a method and a JSON string of arguments) and the sender's
// window id, and drops an event that lacks either. The "action" inside the arguments picks the
// branch: the preview's copy or save, the mention search, or text from the mini input. Other
// actions end without effect.
QCoro::Task<> ContentBottomController::onWindowCall(QVariantMap event) {
    const QVariantMap call = event.value(QStringLiteral("call")).toMap();
    if (call.isEmpty() || !event.contains(QStringLiteral("fromWindowId"))) {
        co_return;
    }
    if (call.value(QStringLiteral("method")).toString() != QLatin1String("onReceived")) {
        co_return;
    }
    const QString arguments = call.value(QStringLiteral("arguments")).toString();
    // Malformed JSON gives the same empty object as missing arguments, so the action is empty and
    // matches no branch.
    const QJsonObject object =
        arguments.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(arguments.toUtf8()).object();
    const QString action = object.value(QStringLiteral("action")).toString();
    // Only the home composer answers other windows: one send, one note; one copy, one toast.
    if (isSafetyBox() || _options.bookId || _options.themeId) {
        co_return;
    }
    if (action == QLatin1String("sendMainCopyImageFromPreview") ||
        action == QLatin1String("sendMainSaveImageAsFromPreview")) {
        // Only the open preview window may ask for its picture; other callers are ignored.
        const std::optional<qint64> preview = _deps.previewWindowId ? _deps.previewWindowId() : std::nullopt;
        // No open preview, or no function to ask for its id, counts as a mismatch too.
        if (!preview || event.value(QStringLiteral("fromWindowId")).toLongLong() != *preview) {
            co_return;
        }
        if (action == QLatin1String("sendMainCopyImageFromPreview")) {
            co_await handleCopyImageFromPreview(object);
        } else {
            co_await handleSaveImageAsFromPreview(object);
        }
        co_return;
    }
    if (action == QLatin1String("sendMainPopulateActiveNoteList")) {
        const QString mark = object.value(QStringLiteral("markString")).toString();
        // The store and the search live in the coroutine's frame, so the pointer handed to the
        // search stays valid while the co_await below is suspended.
        editor::DbNoteMentionStore store;
        editor::NoteMentionSearch search(&store, {});
        const QList<QJsonObject> rows = co_await search.blockSearchMiniWindow(mark);
        QJsonArray found;
        for (const QJsonObject& r : rows) {
            found.append(r);
        }
        // Sent also when nothing matched, as an empty list, so the asking window can drop its
        // previous rows.
        if (_deps.answerMiniWindow) {
            _deps.answerMiniWindow(QStringLiteral("sendMiniInputPopulateActiveNoteListData"),
                                   QJsonObject{{"activeNoteList", found}});
        }
        co_return;
    }
    if (action != QLatin1String("sendMainInputText")) {
        co_return;
    }
    // Each request of the mini input window is written once.
    const QString requestId = object.value(QStringLiteral("requestId")).toString();
    // A request without an id skips this check and is written each time. An id is noted before the
    // write, so a second message with id "7" is dropped even while the first is still being
    // handled.
    if (!requestId.isEmpty()) {
        if (_handledRequests.contains(requestId)) {
            co_return;
        }
        _handledRequests.insert(requestId);
    }
    // recordMessage gets only a flag, so the content has to be in these members before the call.
    mainContent = object.value(QStringLiteral("mainContent")).toArray();
    mainContentStr = object.value(QStringLiteral("mainContentStr")).toString();
    recordMessage(false);
}

// Tries the local file first and the network second; std::nullopt means that neither gave an
// answer. The arguments are taken by value because the fetch may suspend for longer than the
// caller's strings live.
QCoro::Task<std::optional<QByteArray>> ContentBottomController::imageBytes(QString path, QString url,
                                                                           QString imageId) {
    // A path containing "http" is treated as an address, not a file. A file that exists but cannot
    // be opened falls through to the fetch.
    if (!path.isEmpty() && !path.contains(QLatin1String("http")) && QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            co_return file.readAll();
        }
    }
    const QString remote = url.contains(QLatin1String("http")) ? url : path;
    if (_deps.fetchImage && remote.contains(QLatin1String("http"))) {
        co_return co_await _deps.fetchImage(remote, imageId);
    }
    co_return std::nullopt;
}

QCoro::Task<> ContentBottomController::handleCopyImageFromPreview(QJsonObject request) {
    const QString path = request.value(QStringLiteral("imagePath")).toString();
    const QString url = request.value(QStringLiteral("imageUrl")).toString();
    const QString id = request.value(QStringLiteral("imageId")).toString();
    if (path.isEmpty() && url.isEmpty()) {
        LogUtils::e(QStringLiteral("复制图片失败: 没有图片路径"));
        co_return;
    }
    const std::optional<QByteArray> bytes = co_await imageBytes(path, url, id);
    // A zero-length file comes back from imageBytes as empty bytes, not as std::nullopt, so both
    // are tested.
    if (!bytes || bytes->isEmpty()) {
        ToastUtil::showErrorToast(QStringLiteral("图片复制失败"));
        co_return;
    }
    const QString name = QStringLiteral("image");
    const ImageClipboardResult written = co_await ImageClipboardWriter::write(*bytes, name);
    if (!written.ok) {
        LogUtils::e(QStringLiteral("复制图片失败: ") + written.error);
        ToastUtil::showErrorToast(QStringLiteral("复制失败，请重试"));
        co_return;
    }
    ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
}

// Loads the picture before asking for a target, so the user picks a file name only when there is
// something to save.
QCoro::Task<> ContentBottomController::handleSaveImageAsFromPreview(QJsonObject request) {
    const QString path = request.value(QStringLiteral("imagePath")).toString();
    const QString url = request.value(QStringLiteral("imageUrl")).toString();
    const QString id = request.value(QStringLiteral("imageId")).toString();
    QString fileName = request.value(QStringLiteral("fileName")).toString();
    if (fileName.isEmpty()) {
        fileName = QStringLiteral("image.png");
    }
    if (path.isEmpty() && url.isEmpty()) {
        LogUtils::e(QStringLiteral("另存为图片失败: 没有图片路径"));
        co_return;
    }
    const std::optional<QByteArray> bytes = co_await imageBytes(path, url, id);
    if (!bytes || bytes->isEmpty()) {
        ToastUtil::showErrorToast(QStringLiteral("图片加载失败"));
        co_return;
    }
    const std::optional<QString> target = co_await FileSelectHelper::onSaveFilePath(fileName);
    // Without a chosen path the request ends silently, with neither toast nor log.
    if (!target) {
        co_return;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(). A short write
    // stops the chain before that, and an existing file at the target keeps its content.
    QSaveFile out(*target);
    if (out.open(QIODevice::WriteOnly) && out.write(*bytes) == bytes->size() && out.commit()) {
        ToastUtil::showSuccessToast(QStringLiteral("保存成功"));
    } else {
        ToastUtil::showErrorToast(QStringLiteral("保存失败，请重试"));
    }
}

// Ends in one of three ways: nothing, the guide dialog, or a recorded task whose summary starts
// after a delay. The guide goes first, and a note that brings it up gets no summary from this
// call.
void ContentBottomController::checkAndTriggerAutoSummary(const ContentBean& note) {
    if (!_deps.summaries) {
        return;
    }
    const AutoSummaryCheckResult check = _deps.summaries->checkShouldTriggerAutoSummary(note);
    if (check.shouldShowGuide) {
        // Marked before it shows: the rule never asks again, whatever the user answers.
        _deps.summaries->markGuideDialogShown();
        if (_deps.summaryGuide) {
            QPointer<ContentBottomController> self(this);
            // The zero timer lets the running send finish; the dialog then opens from the event
            // loop.
            QTimer::singleShot(0, this, [self] {
                if (!self) {
                    return;
                }
                // The pointer is passed as a parameter, not captured: a coroutine copies its
                // parameters into its frame, while captures would vanish with this temporary
                // lambda at the first suspension.
                [](QPointer<ContentBottomController> c) -> QCoro::Task<> {
                    AutoSummaryGuide* guide = c ? c->_deps.summaryGuide : nullptr;
                    if (!guide) {
                        co_return;
                    }
                    const bool accepted = co_await guide->ask();
                    // The controller may have been destroyed while the guide was open, so it is
                    // tested again before its members are used.
                    if (!accepted || !c) {
                        co_return;
                    }
                    if (c->_deps.store) {
                        c->_deps.store->setValue(QStringLiteral("_highlight_auto_summary_"), true);
                    }
                    c->_deps.summaryGuide->openSettings();
                }(self);
            });
        }
        return;
    }
    if (!check.shouldTrigger || !check.taskType) {
        return;
    }
    const QStringList ids = check.mediaIds;
    const QString uid = note.unique_id.value_or(QString());
    const AutoSummaryTaskType type = *check.taskType;
    // A failed record is only logged; the summary is still started below.
    const Result<void> created = _deps.summaries->recordTask(ids, uid, type);
    if (!created.ok()) {
        LogUtils::w(QStringLiteral("[AutoSummary] 任务记录创建失败: ") + created.error().message);
    }
    // The timer fires after this call has returned, when the caller's note may be gone, so the
    // lambda carries its own copy.
    ContentBean copy = note;
    copy.attachment = MediaList{note.attachment.value_or(MediaList{}).first()};
    QPointer<ContentBottomController> self(this);
    QTimer::singleShot(_deps.summaryDelayMs, this, [self, type, ids, uid, copy] {
        if (!self || !self->_deps.summaries) {
            return;
        }
        // Text recognition works on file ids and cannot start without them. Every other task type
        // takes the video path, which gets the note and its first attachment instead.
        if (type == AutoSummaryTaskType::imageOcr) {
            if (ids.isEmpty()) {
                LogUtils::w(QStringLiteral("[AutoSummary] 图片没有文件id: ") + uid);
                return;
            }
            self->_deps.summaries->startImageOcr(uid, ids);
        } else {
            self->_deps.summaries->startVideoSummary(copy, copy.attachment->first());
        }
    });
}

}  // namespace vorlen::notes
