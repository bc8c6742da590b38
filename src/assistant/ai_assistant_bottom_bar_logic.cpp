/*
 * Holds the state of the question bar and carries picked files and images from the picker to a
 * sendable attachment. selectFile and selectPhoto append an entry marked as uploading to
 * `_selected`; startAttachmentUpload then runs the MD5 calculation and the upload side by side.
 * Both results meet in `_preparations` under the attachment's id, and completeAttachmentIfReady
 * turns the entry ready once the pair is there, while updateUploadError marks it failed.
 * sendOrStopClick passes the text to the assistant, which reads the attachments back through
 * selectedList() and reports the end of an answer through setStopAnswer. After onClose, work that
 * was still waiting finds `_closed` set and gives up.
 */
#include "assistant/ai_assistant_bottom_bar_logic.h"

#include <QDateTime>
#include <QFileInfo>
#include "assistant/ai_assistant_logic.h"

#include "db/note_list_action_helper.h"
#include "foundation/local_log.h"
#include "foundation/sp_storage.h"
#include "transfer/transfer_file_path.h"
#include "transfer/upload_manager.h"

namespace vorlen::assistant {

AiAssistantBottomBarLogic::AiAssistantBottomBarLogic(AssistantDeps deps,
                                                     std::optional<AiAssistantTypeModel> typeModel,
                                                     QObject* parent)
    : QObject(parent), _deps(std::move(deps)), _typeModel(std::move(typeModel)) {}

AiAssistantBottomBarLogic::~AiAssistantBottomBarLogic() = default;

// Both fields must be set together: assistant() hands out the raw pointer only while the guard is
// non-null, and the guard clears itself when the assistant is destroyed.
void AiAssistantBottomBarLogic::setAssistant(AiAssistantLogic* logic) {
    _logic = logic;
    _logicGuard = logic;
}

void AiAssistantBottomBarLogic::toast(const QString& text) const {
    if (_deps.toast && !text.isEmpty()) {
        _deps.toast(text);
    }
}

void AiAssistantBottomBarLogic::action(const QString& code) const {
    if (_deps.sendAction) {
        _deps.sendAction(code);
    }
}

// The members are assigned directly rather than through the setters, so loading writes nothing
// back to storage. With nothing stored yet, only the notes scope is on and searchScope() gives 1.
void AiAssistantBottomBarLogic::onInit() {
    _deepThinking = sp_storage::get(SPStorage::aIDeepThinking, false).toBool();
    _scopeNetwork = sp_storage::get(SPStorage::aIScopeWholeNetwork, false).toBool();
    _scopeNote = sp_storage::get(SPStorage::aIScopeWholeNote, true).toBool();
    Q_EMIT deepThinkingChanged();
    Q_EMIT scopeChanged();
}

// `_closed` is set before the clean-up so that coroutines resuming later stop at their check.
// Queued uploads are not cancelled here; the bar merely stops listening to them.
void AiAssistantBottomBarLogic::onClose() {
    _closed = true;
    for (const QMetaObject::Connection& c : std::as_const(_uploadListeners)) {
        QObject::disconnect(c);
    }
    _uploadListeners.clear();
    _preparations.clear();
    _selected.clear();
}

void AiAssistantBottomBarLogic::setScopeWholeNetwork(bool on) {
    if (_scopeNetwork == on) {
        return;
    }
    _scopeNetwork = on;
    sp_storage::put(SPStorage::aIScopeWholeNetwork, on);
    Q_EMIT scopeChanged();
}

void AiAssistantBottomBarLogic::setScopeWholeNote(bool on) {
    if (_scopeNote == on) {
        return;
    }
    _scopeNote = on;
    sp_storage::put(SPStorage::aIScopeWholeNote, on);
    Q_EMIT scopeChanged();
}

void AiAssistantBottomBarLogic::setText(const QString& text) {
    if (_text != text) {
        _text = text;
        Q_EMIT textChanged();
    }
}

// `_inputFocused` follows the view even after closing, whereas the notified property `_unfocused`
// changes only while the bar is open and only on a real change.
void AiAssistantBottomBarLogic::setInputFocused(bool focused) {
    LogUtils::d(QStringLiteral("输入框焦点：%1").arg(focused));
    _inputFocused = focused;
    if (!_closed && _unfocused != !focused) {
        _unfocused = !focused;
        Q_EMIT inputFocusChanged();
    }
}

// The assistant sends this number to the server as the search scope, so the bit values are part of
// the request format. With both toggles on the result is 1 | 2 = 3.
int AiAssistantBottomBarLogic::searchScope() const {
    return (_scopeNote ? 1 : 0) | (_scopeNetwork ? 2 : 0);
}

// An entry counts as uploading until its MD5 is known too, because completeAttachmentIfReady sets
// it ready only after both halves are done.
bool AiAssistantBottomBarLogic::isFilesUploading() const {
    return std::any_of(_selected.begin(), _selected.end(),
                       [](const ContentAnalysi& a) { return a.uploadType == upload_type::kUploading; });
}

bool AiAssistantBottomBarLogic::isFilesUploadFailed() const {
    return std::any_of(_selected.begin(), _selected.end(),
                       [](const ContentAnalysi& a) { return a.uploadType == upload_type::kFailed; });
}

int AiAssistantBottomBarLogic::selectedImageCount() const {
    return int(std::count_if(_selected.begin(), _selected.end(),
                             [](const ContentAnalysi& a) { return a.contentType == content_type::kImage; }));
}

void AiAssistantBottomBarLogic::clearSelected() {
    if (!_selected.isEmpty()) {
        _selected.clear();
        Q_EMIT selectedChanged();
    }
}

// Enter on the number pad arrives with the keypad modifier and is left to the field, as is a
// Return that confirms an input method's composition. The result is true even when onSubmitted
// only shows a message, so a refused question adds no line break.
bool AiAssistantBottomBarLogic::handleKeyDown(int key, Qt::KeyboardModifiers modifiers, bool composing) {
    if (key != Qt::Key_Return || (modifiers & Qt::ShiftModifier) || (modifiers & Qt::KeypadModifier) ||
        composing) {
        return false;
    }
    onSubmitted();
    return true;
}

// Unlike the button, the keyboard does not stop a running answer: it shows a message instead, so
// sendOrStopClick is reached from here only in order to send.
void AiAssistantBottomBarLogic::onSubmitted() {
    if (_text.isEmpty()) {
        toast(QStringLiteral("请先输入问题！"));
    } else if (_answering) {
        toast(QStringLiteral("问答中，请先停止问答！"));
    } else {
        sendOrStopClick();
    }
}

void AiAssistantBottomBarLogic::sendOrStopClick() {
    // sendMsg repeats both attachment checks because it is also called without going through this
    // button.
    if (isFilesUploadFailed()) {
        toast(QStringLiteral("请重试或删除上传失败的文件"));
        return;
    }
    if (isFilesUploading()) {
        toast(QStringLiteral("待文件上传完成"));
        return;
    }
    Q_EMIT unfocusRequested();
    // The flag is cleared here first, so the bar leaves the answering state even without an
    // assistant. stopAnswer may call back into setStopAnswer, which then finds nothing to change.
    if (_answering) {
        setAnswering(false);
        if (assistant()) {
            assistant()->stopAnswer();
        }
        return;
    }
    action(QStringLiteral("0015"));
    if (assistant()) {
        // Passing no attachment list makes sendMsg read the bar's own selection. The callback runs
        // once the question has been accepted, so a refused one keeps its text in the field; the
        // guard covers a bar destroyed before that.
        QPointer<AiAssistantBottomBarLogic> self(this);
        (void)assistant()->sendMsg(_text, std::nullopt, [self] {
            if (self) {
                self->clearQuestionCondition();
            }
        });
    }
}

void AiAssistantBottomBarLogic::clearQuestionCondition() {
    if (_closed) {
        return;
    }
    setText(QString());
    clearSelected();
}

// Called by the assistant when an awaited answer ends. It must not call stopAnswer in turn, or the
// two objects would call each other back and forth.
void AiAssistantBottomBarLogic::setStopAnswer() {
    setAnswering(false);
}

void AiAssistantBottomBarLogic::setAnswering(bool on) {
    if (_answering != on) {
        _answering = on;
        Q_EMIT answeringChanged();
    }
}

// The assistant reads the flag when it opens a stream, so a toggle during a running answer takes
// effect with a later question.
void AiAssistantBottomBarLogic::clickDeepThinking() {
    _deepThinking = !_deepThinking;
    sp_storage::put(SPStorage::aIDeepThinking, _deepThinking);
    action(_deepThinking ? QStringLiteral("0006") : QStringLiteral("0007"));
    Q_EMIT deepThinkingChanged();
}

void AiAssistantBottomBarLogic::clickScopeSetting() {
    Q_EMIT unfocusRequested();
    if (_popups) {
        _popups->showScopeSetting();
    }
}

void AiAssistantBottomBarLogic::clickBottomFunctions() {
    if (_popups) {
        _popups->showFunctionMenu();
    }
}

// Lets the user re-choose the attached notes: on confirmation the note entries are replaced as a
// whole, while files and images stay and come first. With file F and note A selected, host note H,
// and H and B chosen, the list becomes F, B.
void AiAssistantBottomBarLogic::showNoteSelectionSheet() {
    QStringList preselected;
    for (const ContentAnalysi& a : _selected) {
        if (a.contentType == content_type::kNote && a.contentId && !a.contentId->isEmpty()) {
            preselected.append(*a.contentId);
        }
    }
    const std::optional<QString> host = hostNoteUniqueId(_typeModel);
    if (host) {
        preselected.append(*host);
    }
    if (!_popups) {
        return;
    }
    QPointer<AiAssistantBottomBarLogic> self(this);
    // The callback reads `_selected` at the moment of confirming, so files added or finished while
    // the sheet was open are kept in their current state.
    _popups->showNoteSelection(preselected, [self, host](const ContentAnalysiList& chosen) {
        if (!self || self->_closed) {
            return;
        }
        ContentAnalysiList kept;
        for (const ContentAnalysi& a : self->_selected) {
            if (a.contentType != content_type::kNote) {
                kept.append(a);
            }
        }
        for (const ContentAnalysi& a : chosen) {
            // The host note is left out because sendMsg adds the type model's note by itself
            // outside the home scene. The test for `host` matters: without it, two empty optionals
            // would compare equal and entries without an id would be dropped.
            if (!(host && a.contentId == host)) {
                kept.append(a);
            }
        }
        self->_selected = kept;
        Q_EMIT self->selectedChanged();
        self->requestInputFocus();
    });
}

void AiAssistantBottomBarLogic::initOutData(const QStringList& noteIds) {
    if (noteIds.isEmpty() || _closed) {
        return;
    }
    for (const db::NoteListItem& item : db::NoteListActionHelper::instance().queryNoteListByIds(noteIds)) {
        // An unreadable note is skipped on its own, so the remaining ids are still handled.
        const std::optional<ContentBean> note = db::NoteListActionHelper::toNote(item);
        if (!note) {
            LogUtils::e(QStringLiteral("ai 助手初始化取值异常：a stored note does not read"));
            continue;
        }
        // When a question is sent, only a note's id goes to the server, so a note that has not
        // been uploaded or synced could not be found there.
        if (note->isUploadSuccess != UploadStatusType::uploadSuccess &&
            note->isUploadSuccess != UploadStatusType::syncSuccess) {
            continue;
        }
        _selected.append(ContentAnalysi::fromNote(*note));
        Q_EMIT selectedChanged();
    }
}

void AiAssistantBottomBarLogic::addAttachment(const ContentAnalysi& attachment) {
    _selected.append(attachment);
    Q_EMIT selectedChanged();
}

// The listener and the preparation go first, so a late MD5 result or upload event finds nothing to
// complete. Entries with a file id are looked up by it, because the stored entry may have changed
// its upload state since the caller took its copy; others are compared as whole values.
void AiAssistantBottomBarLogic::removeSelectedFile(const ContentAnalysi& attachment) {
    if (attachment.fileId) {
        dropUploadListener(*attachment.fileId);
        _preparations.remove(*attachment.fileId);
    }
    const qsizetype i =
        attachment.fileId ? indexOfAttachment(*attachment.fileId) : _selected.indexOf(attachment);
    if (i >= 0) {
        _selected.removeAt(i);
        Q_EMIT selectedChanged();
    }
}

QCoro::Task<> AiAssistantBottomBarLogic::selectFile() {
    const AiAssistantFileLimitConfig limits =
        _attach.limits ? _attach.limits() : AiAssistantFileLimitConfig::defaults();
    const QStringList allowed = limits.allowedExtensions();
    if (allowed.isEmpty()) {
        toast(QStringLiteral("暂无支持的文件类型"));
        co_return;
    }
    if (!_attach.pickFile) {
        co_return;
    }
    // The bar may be destroyed while the picker is open. After each co_await `self` has to be
    // tested before `_closed`, since reading a member of a destroyed object is undefined.
    QPointer<AiAssistantBottomBarLogic> self(this);
    const std::optional<QString> picked = co_await _attach.pickFile(allowed);
    if (!self || _closed || !picked) {
        co_return;
    }
    const QFileInfo info(*picked);
    if (!info.exists() || !info.isFile()) {
        toast(QStringLiteral("文件不存在"));
        co_return;
    }
    if (info.size() == 0) {
        toast(QStringLiteral("不能上传空文件"));
        co_return;
    }
    // Size first, from the file's own length: nothing is copied before every check passed.
    const std::shared_ptr<AiAssistantFileMetadataReader> reader = _attach.metadata;
    // The local shared pointer keeps the reader alive across this wait, even if setAttachmentDeps
    // replaces the member meanwhile.
    const AiAssistantFileValidationResult checked =
        co_await validateAiAssistantFile(limits, info.fileName(), *picked, info.size(), reader.get());
    if (!self || _closed) {
        co_return;
    }
    if (!checked.isValid) {
        toast(validationFailureText(checked));
        co_return;
    }
    const QString id = _attach.newId ? _attach.newId() : QString();
    const QString copy = _attach.copyIn ? _attach.copyIn(*picked, QStringLiteral("file"), id) : QString();
    // A missing id or copy function yields an empty string and ends here as well. A copy path
    // equal to the picked path is refused, so the upload and the MD5 work on a separate file.
    if (id.isEmpty() || copy.isEmpty() || copy == *picked || !QFileInfo::exists(copy)) {
        toast(QStringLiteral("文件处理失败，请稍后重试"));
        co_return;
    }
    const ContentAnalysi attachment =
        ContentAnalysi::uploadingResource(id, info.fileName(), copy, info.size());
    // The entry must be in the list before the upload starts: startAttachmentUpload can fail at
    // once, and updateUploadError then looks the entry up to mark it failed.
    _selected.append(attachment);
    Q_EMIT selectedChanged();
    requestInputFocus();
    startAttachmentUpload(attachment, copy);
}

QCoro::Task<> AiAssistantBottomBarLogic::selectPhoto() {
    if (selectedImageCount() >= 10) {
        toast(QStringLiteral("最多选择10张图片"));
        co_return;
    }
    if (!_attach.pickImages) {
        co_return;
    }
    QPointer<AiAssistantBottomBarLogic> self(this);
    const std::optional<QStringList> picked = co_await _attach.pickImages();
    if (!self || _closed) {
        co_return;
    }
    if (!picked || picked->isEmpty()) {
        LogUtils::i(QStringLiteral("已取消操作"));
        co_return;
    }
    // The first image that is too large or cannot be copied ends the loop. If the third of five
    // fails, the first two stay attached and uploading, and the last two are not looked at.
    for (const QString& path : *picked) {
        const QFileInfo info(path);
        // The size is checked before the copy is made.
        if (info.size() > 20971520) {
            toast(QStringLiteral("选择的图片有大于20MB，请重新选择"));
            break;
        }
        const QString id = _attach.newId ? _attach.newId() : QString();
        const QString copy = _attach.copyIn ? _attach.copyIn(path, QStringLiteral("image"), id) : QString();
        if (id.isEmpty() || copy.isEmpty() || copy == path) {
            toast(QStringLiteral("文件处理失败，请稍后重试"));
            break;
        }
        ContentAnalysi a;
        a.contentType = content_type::kImage;
        a.fileId = id;
        a.filePath = copy;
        a.fileName = info.fileName();
        a.fileSize = QFileInfo(copy).size();
        a.fileType = 2;
        a.uploadType = upload_type::kUploading;
        _selected.append(a);
        startAttachmentUpload(a, copy);
    }
    Q_EMIT selectedChanged();
    requestInputFocus();
}

// Starts the two halves of the preparation. The `_preparations` slot has to exist before
// calculateAttachmentMd5 is called, because that coroutine gives up when its slot is gone.
void AiAssistantBottomBarLogic::startAttachmentUpload(const ContentAnalysi& attachment,
                                                      const QString& localPath) {
    const QString id = attachment.fileId.value_or(QString());
    _preparations.insert(id, AiAssistantAttachmentPreparation{});
    (void)calculateAttachmentMd5(id, localPath);
    const QString name = attachment.fileName.value_or(QString());
    // The extension keeps its dot and is cut at the last one: "a.tar.gz" gives ".gz", and a name
    // without a dot gives an empty extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot) : QString();
    const bool isFile = attachment.contentType == content_type::kFile;
    const QString dialogueId =
        assistant() ? assistant()->dialogueModel().dialogueId.value_or(QString()) : QString();
    const auto key = AiAssistantOssPath::build(
        id, dialogueId, _attach.environment ? _attach.environment() : AppEnvironment::test, extension, isFile,
        _attach.userId ? _attach.userId() : QString());
    if (!key.ok()) {
        LogUtils::e(QStringLiteral("开始附件上传失败: ") + key.error());
        updateUploadError(id);
        return;
    }
    if (!_attach.uploads) {
        LogUtils::e(QStringLiteral("开始附件上传失败: no upload queue"));
        updateUploadError(id);
        return;
    }
    UploadTask task;
    task.id = id;
    task.url = key.value();
    task.path = TransferFilePath::relativeTaskPath(localPath, _attach.homePath);
    task.status = UploadStatus::waiting;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    task.createdAt = now;
    task.updatedAt = now;
    task.blockTypeName = isFile ? QStringLiteral("file") : QStringLiteral("image");
    QPointer<AiAssistantBottomBarLogic> self(this);
    // The listener is registered before the task is queued, so even an event sent during queuing
    // reaches onUploadEvent.
    _uploadListeners.insert(id, _attach.uploads->streamOfId(id, this, [self, id](const UploadTask& t) {
        if (self) {
            self->onUploadEvent(id, t);
        }
    }));
    if (_attach.addUpload) {
        _attach.addUpload(task);
    } else {
        _attach.uploads->addTask(task);
    }
}

// The parameters are taken by value because the coroutine outlives the call that started it. A
// missing preparation on resuming means the attachment was removed or its upload already failed,
// so the MD5 is dropped.
QCoro::Task<> AiAssistantBottomBarLogic::calculateAttachmentMd5(QString fileId, QString localPath) {
    QPointer<AiAssistantBottomBarLogic> self(this);
    const std::optional<QString> md5 = co_await calculateAiAssistantFileMd5(localPath);
    if (!self || _closed || !_preparations.contains(fileId)) {
        co_return;
    }
    if (!md5) {
        LogUtils::e(QStringLiteral("计算附件MD5失败: the file cannot be read"));
        updateUploadError(fileId);
        co_return;
    }
    _preparations[fileId].fileMd5 = md5;
    completeAttachmentIfReady(fileId);
}

// Events for an attachment no longer in the list are ignored. A paused task counts as failed, and
// states other than completed, paused and error change nothing.
void AiAssistantBottomBarLogic::onUploadEvent(const QString& fileId, const UploadTask& task) {
    if (_closed || indexOfAttachment(fileId) < 0) {
        return;
    }
    if (task.status == UploadStatus::completed) {
        if (_preparations.contains(fileId)) {
            _preparations[fileId].objectKey = task.url;
            dropUploadListener(fileId);
            completeAttachmentIfReady(fileId);
        }
    } else if (task.status == UploadStatus::paused || task.status == UploadStatus::error) {
        updateUploadError(fileId);
    }
}

// Called after each half finishes; the first call finds the preparation incomplete and returns,
// the second finishes the entry. The preparation is copied before removal because removing it
// invalidates the iterator.
void AiAssistantBottomBarLogic::completeAttachmentIfReady(const QString& fileId) {
    const auto it = _preparations.constFind(fileId);
    if (it == _preparations.constEnd() || !it->isCompleted()) {
        return;
    }
    const AiAssistantAttachmentPreparation done = *it;
    _preparations.remove(fileId);
    const qsizetype i = indexOfAttachment(fileId);
    if (i >= 0) {
        _selected[i] = _selected.at(i).copyWith(upload_type::kReady, done.objectKey, done.fileMd5);
        LogUtils::i(QStringLiteral("附件上传和MD5计算完成: ") + *done.objectKey);
        Q_EMIT selectedChanged();
    }
}

// Dropping the preparation first makes a later result of the other half go unused. The entry stays
// in the list as failed and blocks sending until it is removed.
void AiAssistantBottomBarLogic::updateUploadError(const QString& fileId) {
    _preparations.remove(fileId);
    const qsizetype i = indexOfAttachment(fileId);
    if (i >= 0) {
        _selected[i] = _selected.at(i).copyWith(upload_type::kFailed);
        dropUploadListener(fileId);
        Q_EMIT selectedChanged();
    }
}

void AiAssistantBottomBarLogic::dropUploadListener(const QString& fileId) {
    const auto it = _uploadListeners.find(fileId);
    if (it != _uploadListeners.end()) {
        QObject::disconnect(*it);
        _uploadListeners.erase(it);
    }
}

// Notes without a file id are passed over, since an empty optional does not equal any string, not
// even an empty one.
qsizetype AiAssistantBottomBarLogic::indexOfAttachment(const QString& fileId) const {
    for (qsizetype i = 0; i < _selected.size(); ++i) {
        if (_selected.at(i).fileId == fileId) {
            return i;
        }
    }
    return -1;
}

void AiAssistantBottomBarLogic::requestInputFocus() {
    if (!_closed && !_inputFocused) {
        Q_EMIT focusRequested();
    }
}

}  // namespace vorlen::assistant
