// File notes, oversized text as ".txt" notes, the retry of a failed note and the PCM recording.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSaveFile>

#include "db/db_action_helper.h"
#include "db/offline/offline_data.h"
#include "db/raw_store_access.h"
#include "editor/custom_quill_controller.h"
#include "editor/rich_document.h"
#include "foundation/clock.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/cons.h"
#include "foundation/crypto_util.h"
#include "foundation/local_log.h"
#include "foundation/remote_log/point_action_type.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/toast_util.h"
#include "foundation/ui_cons.h"
#include "models/model_creator.h"
#include "models/upload_block.h"
#include "notes/composer/composer_input_cache.h"
#include "notes/composer/composer_ports.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/media_files.h"
#include "notes/content_controller.h"
#include "notes/content_data_utils.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::notes {

namespace {

// Integer division drops the milliseconds, so 1999 ms gives 1. The times that `fileUpload` puts
// into its upload block are in these whole seconds.
qint64 nowSeconds() {
    return Clock::instance().nowMs() / 1000;
}

}  // namespace

// The callers compare this with `QString::size()`, which counts UTF-16 units: an emoji outside the
// basic plane counts as two. It is read anew at each check, not kept in a field.
qint64 ContentBottomController::textLimit() const {
    return AppConfigureUtil::instance().quillEditPrinterLimited();
}

QString ContentBottomController::normalizedInputText(QString text) {
    // "\r\n" must go first: were the lone "\r" replaced before it, each Windows line end would
    // become two newlines.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One newline is taken off per call, so "a\r\n\r\n" becomes "a\n". Newlines inside the text
    // stay and count towards the limit.
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

QString ContentBottomController::txtNoteFileName(const QDateTime& localTime, const QString& folder) {
    // "-" between the time's fields: ":" is not allowed in Windows file names.
    const QString stem = localTime.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")) + QStringLiteral(" 输入");
    QString name = stem + QStringLiteral(".txt");
    // The plain name is tried first; if it exists the loop tries " (1)", then " (2)", until a name
    // is free in `folder`.
    for (int n = 1; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n) {
        name = stem + QStringLiteral(" (%1).txt").arg(n);
    }
    return name;
}

// Returns the path of the written file, or none when the folder or the file cannot be made. The
// toast is left to the caller; a failed write is only logged here.
std::optional<QString> ContentBottomController::saveInputTextToTxt(const QString& text) const {
    const QString folder = homeFolder(QStringLiteral("file"));
    if (!QDir().mkpath(folder)) {
        return std::nullopt;
    }
    const QString path = folder + QLatin1Char('/') +
                         txtNoteFileName(QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()), folder);
    // `QSaveFile` writes to a temporary file and renames it on `commit()`, so a failure at any of
    // the three steps leaves no half-written ".txt" under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        LogUtils::e(QStringLiteral("txt文件写入失败"));
        return std::nullopt;
    }
    return path;
}

// Writes the text to a file and sends that file through `fileSelectChange` like a picked one. When
// the file cannot be written it returns before the clearing below, so the input is kept.
QCoro::Task<> ContentBottomController::sendTextAsTxtNote(QString text) {
    QPointer<ContentBottomController> self(this);
    const std::optional<QString> path = saveInputTextToTxt(normalizedInputText(text));
    if (!path) {
        ToastUtil::showToast(QStringLiteral("文本内容超限，生成txt文件失败"));
        co_return;
    }
    co_await fileSelectChange(*path, true);
    // The controller may be destroyed while the file note is being made; without this check the
    // clearing below would touch a dead object.
    if (!self) {
        co_return;
    }
    clearInput();
    mainContent = QJsonArray();
    mainContentStr.clear();
    mediaController().clearAllMedia();
    _videoPicked = false;
    _videoPath.clear();
}

// Returns true when it has taken over the send, so the caller must not build a text note as well.
// It works on `mainContentStr`, not on the live document, and leaves any send with picked media
// alone.
QCoro::Task<bool> ContentBottomController::trySendOversizedTextAsTxt(const MediaSnapshot& snapshot) {
    if (!snapshot.isEmpty()) {
        co_return false;
    }
    const QString text = normalizedInputText(mainContentStr);
    // The limit itself is still allowed: with a limit of 100, 100 units stay a normal note and 101
    // become a file.
    if (text.size() <= textLimit()) {
        co_return false;
    }
    co_await sendTextAsTxtNote(text);
    co_return true;
}

// Plays the paste through on a copy of the plain text and measures the result; the document is not
// changed. With a limit of 10, 8 characters of which 3 are selected, and 6 pasted, the result is 8
// - 3 + 6 = 11, so the answer is true.
bool ContentBottomController::shouldPasteAsTxt(const QString& pasted) const {
    // Reads `_media` directly, since `mediaController()` would create the controller just to
    // answer a question.
    if (_media && !_media->getMediaSnapshot().isEmpty()) {
        return false;
    }
    QString after = _document->plainText();
    const int length = int(after.size());
    int start = 0;
    int end = 0;
    if (_editor) {
        // The selection is clamped to the plain text's length so that the replacement below stays
        // within the string.
        start = std::clamp(_editor->selectionStart(), 0, length);
        end = std::clamp(_editor->selectionEnd(), 0, length);
    }
    after.replace(start, end - start, pasted);
    return normalizedInputText(after).size() > textLimit();
}

// Sends the whole text as it would stand after the paste, not just the pasted part. It does not
// test the limit itself; that is the job of `shouldPasteAsTxt`. Without an editor the pasted text
// goes at the end.
QCoro::Task<> ContentBottomController::sendPasteAsTxtNote(QString pasted) {
    QString after = _document->plainText();
    const int length = int(after.size());
    const int start = _editor ? std::clamp(_editor->selectionStart(), 0, length) : length;
    const int end = _editor ? std::clamp(_editor->selectionEnd(), 0, length) : length;
    after.replace(start, end - start, pasted);
    co_await sendTextAsTxtNote(after);
}

// The counterpart of `trySendOversizedTextAsTxt` that reads the live document, so it does not
// depend on `mainContentStr` being up to date. False means nothing was sent and the normal road is
// still open.
QCoro::Task<bool> ContentBottomController::sendCurrentInputAsTxtIfNeeded() {
    if (_media && !_media->isEmpty()) {
        co_return false;
    }
    const QString text = normalizedInputText(_document->plainText());
    if (text.isEmpty() || text.size() <= textLimit()) {
        co_return false;
    }
    co_await sendTextAsTxtNote(text);
    co_return true;
}

QCoro::Task<MediaAddResult> ContentBottomController::selectPicAndVideo(QStringList files) {
    QPointer<ContentBottomController> self(this);
    if (files.isEmpty()) {
        // An empty pick fails with an empty message and returns before the toast, so a cancelled
        // file dialog shows no warning.
        co_return MediaAddResult::failure(QString());
    }
    const MediaAddResult result = co_await mediaController().addMediaFiles(files);
    if (!self) {
        co_return result;
    }
    if (!result.success) {
        ToastUtil::showWaringToast(result.message);
        co_return result;
    }
    // The video path is copied here because `previewImage` and the views read `_videoPicked` and
    // `_videoPath` rather than the media controller.
    if (result.mediaType == MediaType::video) {
        _videoPicked = true;
        _videoPath = mediaController().videoSourcePath();
    }
    if (!isSafetyBox() && _deps.mainVM) {
        _deps.mainVM->hostUpdate();
    }
    SendPointManager::sendPointActionType(PointActionType::insertImage);
    Q_EMIT updated();
    co_return result;
}

void ContentBottomController::previewImage(const QString& path, int index) {
    const editor::MediaHosts hosts = _mediaHosts ? _mediaHosts() : editor::MediaHosts{};
    // A picked video decides the road alone: `path` and `index` are ignored, and without a video
    // page the tap does nothing rather than falling through to the image preview.
    if (_videoPicked) {
        if (hosts.videoPlayer) {
            Media video;
            video.path = _videoPath;
            video.url = _videoPath;
            hosts.videoPlayer->showVideo(video);
        }
        return;
    }
    if (!hosts.imagePreview) {
        return;
    }
    editor::ImagePreviewData data;
    for (const QString& picked : mediaController().paths()) {
        Media m;
        m.path = picked;
        m.url = picked;
        data.media.append(m);
    }
    // The index is used when it is in range; otherwise the path is looked up, and an unknown path
    // falls back to the first picture. With three pictures, index 5 and the second picture's path
    // give 1.
    data.index = static_cast<int>(data.media.size()) > index && index >= 0
                     ? index
                     : std::max<int>(0, static_cast<int>(mediaController().paths().indexOf(path)));
    // The lambda holds its own copy of the list, so later changes to the picked media do not alter
    // what the preview is given.
    hosts.imagePreview->open(
        [data]() -> QCoro::Task<std::optional<editor::ImagePreviewData>> { co_return data; });
}

// A ".pcm" recording is converted first and its MP3 then enters `fileSelectChange`; other files go
// there directly.
QCoro::Task<> ContentBottomController::handleFileSelect(QString path) {
    if (media_files::extensionOf(path) == QLatin1String("pcm") && path.contains(QLatin1Char('.'))) {
        co_await encodePcmAndSend(path);
        co_return;
    }
    co_await fileSelectChange(path);
}

// Turns one local file into a note. The order matters: check the file, build the note, store it,
// show it, write its file rows, then start the upload. Each early return before `storeRow` leaves
// no note behind.
QCoro::Task<> ContentBottomController::fileSelectChange(QString path, bool isGeneratedTxt) {
    QPointer<ContentBottomController> self(this);
    if (path.isEmpty()) {
        co_return;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        ToastUtil::showWaringToast(QStringLiteral("获取文件失败"));
        co_return;
    }
    if (const auto refusal = refusalBeforeSend()) {
        ToastUtil::showWaringToast(*refusal);
        co_return;
    }
    QString type = QStringLiteral("file");
    if (media_files::isVideo(path)) {
        type = QStringLiteral("video");
    } else if (media_files::isImage(path)) {
        // The size cap applies to images alone; videos and other files pass without it. An image
        // of exactly the maximum size is accepted.
        if (info.size() > media_files::kMaxImageBytes) {
            ToastUtil::showWaringToast(QStringLiteral("选择的图片大于20MB，请重新选择"));
            co_return;
        }
        type = QStringLiteral("image");
    }
    MediaList media;
    // When this is false `media` stays empty, which is why the later uses of `first()` are guarded
    // by a check on the list.
    if (UploadOSSHelper::transfromPath(path)) {
        Media m;
        m.id = ModelCreator::newId();
        m.name = info.fileName();
        m.path = path;
        m.url = path;
        m.locationPath = path;
        m.size = info.size();
        m.duration = 0;
        m.action = 1;
        m.type = type;
        media.append(m);
    }
    QString firstFrame;
    if (type == QLatin1String("video") && _deps.frames) {
        const QString folder = QStringLiteral("video");
        const Result<QString> frame = co_await _deps.frames->extractFirstFrame(path, folder);
        if (!self) {
            co_return;
        }
        // A failed frame extraction does not stop the note; it goes on without a thumbnail.
        firstFrame = frame.ok() ? frame.value() : QString();
    }
    ReadResult<ContentBean> built =
        ModelCreator::createContentModel(QJsonArray(), Cons::patterns(), selectedCreateTime(), type);
    if (!built.ok()) {
        LogUtils::e(QStringLiteral("文件笔记创建失败: ") + built.error().message());
        co_return;
    }
    ContentBean note = std::move(built).value();
    note.noteStatus = BlockActiveType::add;
    if (isSafetyBox()) {
        note.isVault = 1;
    }
    if (_options.bookId) {
        note.bookId = _options.bookId;
    }
    if (!firstFrame.isEmpty() && !media.isEmpty()) {
        media.first().locationThumbPath = firstFrame;
        (void)db::DBActionHelper::insert(QStringLiteral("TABLE_SEARCH_VIDEOTHUMNNAIL"),
                                         db::RowMap{{"userId", userId()},
                                                    {"unique_id", note.unique_id.value_or(QString())},
                                                    {"videothumnnail", firstFrame}});
    }
    note.attachment = media;
    note.isUploadSuccess = online() ? UploadStatusType::uploading : UploadStatusType::notUpload;
    if (!storeRow(note)) {
        co_return;  // nothing is shown or posted that is not stored
    }
    // A vault note goes to the safety box's list and not to the notes page, which would otherwise
    // show it among ordinary notes.
    if (isSafetyBox()) {
        if (_deps.safetyBox) {
            _deps.safetyBox->updateNoteItem(note, false);
        }
    } else {
        applyListStatus(note);
        if (_deps.mainVM) {
            _deps.mainVM->insertCreatedNoteIfVisible(note);
        }
    }
    const QString uid = note.unique_id.value_or(QString());
    for (const QJsonObject& row : ContentDataUtils::updataFileNoteList(uid, media, userId())) {
        (void)db::DBActionHelper::insert(QStringLiteral("TABLE_NOTE_FILE"),
                                         db::RawStoreAccess::fromJson(row));
    }
    Q_EMIT noteCreated(uid);
    // Offline the note is already stored and shown, so it is just marked as not uploaded and no
    // upload is started.
    if (!online()) {
        refreshContentList(note, UploadStatusType::notUpload);
        co_return;
    }
    refreshContentList(note, UploadStatusType::uploading);
    Q_EMIT updated();
    // A single video or file goes through the upload queue; the rest, such as images, are uploaded
    // directly by `fileUpload`.
    if (media.size() == 1 && (type == QLatin1String("video") || type == QLatin1String("file"))) {
        queueUpload(note, media.first(), type);
    } else {
        // Not awaited: a QCoro task starts at once and runs on after its handle is dropped, so
        // this method ends without waiting for the upload. The arguments are taken by value and so
        // outlive this frame.
        fileUpload(media, note);
    }
    if (isGeneratedTxt) {
        ToastUtil::showSuccessToast(QStringLiteral("文本内容已超过字数上限，已生成txt文件"));
    }
}

// Uploads the media, describes the first uploaded item in a block and hands that to `postBlock`.
// Being offline or a failed upload ends it early, with the matching status set on the note.
QCoro::Task<> ContentBottomController::fileUpload(MediaList media, ContentBean note) {
    QPointer<ContentBottomController> self(this);
    if (!online()) {
        refreshContentList(note, UploadStatusType::notUpload);
        co_return;
    }
    const QString uid = note.unique_id.value_or(QString());
    const std::optional<MediaList> uploaded = co_await upLoadFile(media, uid);
    if (!self) {
        co_return;
    }
    if (!uploaded || uploaded->isEmpty()) {
        refreshContentList(note, UploadStatusType::uploadFail);
        co_return;
    }
    UpdateMedia entry = ModelCreator::CreateUpMedia(uploaded->first());
    entry.action = 1;
    entry.create_time = nowSeconds();
    UploadBlock block = UploadBlock::fromNote(note);
    block.type = UICons::getBlockTypeInt(note.type.value_or(QString()));
    block.create_time = note.create_time.value_or(nowSeconds());
    block.status = 1;
    block.is_parse = IsParse::unParse;
    // Zero and negative ids count as no folder: 0 is sent as none, 7 as 7. The book id below
    // follows the same rule.
    block.folder_id = note.folderId.value_or(0) > 0 ? note.folderId : std::nullopt;
    block.book_id = note.bookId.value_or(0) > 0 ? note.bookId : std::nullopt;
    if (isSafetyBox()) {
        const std::optional<QByteArray> key = vaultKey();
        NoteSecretInput input;
        input.attachmentsJson =
            QString::fromUtf8(QJsonDocument(QJsonArray{entry.toJson()}).toJson(QJsonDocument::Compact));
        const std::optional<NoteSecretFields> sealed =
            key ? CryptoUtil::encryptNoteSync(input, *key) : std::nullopt;
        // Both a missing key and a failed encryption end here: nothing is posted and the note is
        // marked as not uploaded.
        if (!sealed) {
            ToastUtil::showWaringToast(kVaultKeyMissing);
            refreshContentList(note, UploadStatusType::notUpload);
            co_return;
        }
        block.content = std::nullopt;
        block.is_vault = 1;
        block.secret_attachment = sealed->secretAttachment;
        block.nonce = sealed->nonce;
        // The note gets the same sealed attachment and nonce as the block, since `postBlock`
        // receives both and a nonce fits only the data it was made with.
        note.secretAttachment = sealed->secretAttachment;
        note.nonce = sealed->nonce;
    } else {
        block.is_vault = std::nullopt;
        block.attachment = QList<QJsonObject>{entry.toJson()};
    }
    co_await postBlock(note, block, *uploaded, true);
}

QCoro::Task<> ContentBottomController::fileReUpload(ContentBean note) {
    QPointer<ContentBottomController> self(this);
    if (!online()) {
        co_return;
    }
    MediaList media = note.attachment.value_or(MediaList{});
    const QString type = note.type.value_or(QString());
    // A video or file note that is still a pending add goes back to the queue, as on its first
    // send. Other notes, including edits, go through the offline sender with their own action.
    if (!media.isEmpty() && (type == QLatin1String("video") || type == QLatin1String("file")) &&
        note.noteStatus == BlockActiveType::add) {
        refreshContentList(note, UploadStatusType::uploading);
        queueUpload(note, media.first(), type);
        co_return;
    }
    const BlockActiveType active = note.noteStatus.value_or(BlockActiveType::unthing);
    // The callback may run after the controller is gone, hence the guarded pointer. It copies the
    // note because `refreshContentList` takes a reference it may change.
    const db::OfflineData::ResultCallback onDone = [self](const ContentBean& done) {
        if (!self) {
            return;
        }
        ContentBean shown = done;
        self->refreshContentList(shown, shown.isUploadSuccess);
    };
    co_await db::OfflineData::executeNewUpload(note, active, onDone);
}

void ContentBottomController::setEncoding(bool on) {
    if (_encoding == on) {
        return;
    }
    _encoding = on;
    Q_EMIT encodingChanged();
}

void ContentBottomController::setEncodingProgress(double value) {
    value = std::clamp(value, 0.0, 1.0);
    // `qFuzzyCompare` compares relatively and is useless near zero, so both sides are shifted by
    // 1: 0 and 1e-13 then count as equal and no signal is sent.
    if (qFuzzyCompare(_encodingProgress + 1, value + 1)) {
        return;
    }
    _encodingProgress = value;
    Q_EMIT encodingProgressChanged();
}

QCoro::Task<> ContentBottomController::encodePcmAndSend(QString path) {
    QPointer<ContentBottomController> self(this);
    // One conversion at a time: a second recording is dropped silently while the first runs, as
    // both would share the progress and the cancel flag.
    if (_encoding) {
        co_return;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        ToastUtil::showWaringToast(QStringLiteral("获取文件失败"));
        co_return;
    }
    if (info.size() == 0) {
        ToastUtil::showWaringToast(QStringLiteral("文件为空，无法编码"));
        co_return;
    }
    // Cleared before the start so that a cancel request made while nothing was running does not
    // stop this conversion.
    _encodingCancelled = false;
    setEncoding(true);
    setEncodingProgress(0);
    PcmMp3Encoder::Outcome outcome;
    if (_deps.pcmEncoder) {
        // Also answers true once the controller is destroyed, so the encoder is told to stop when
        // nobody is left to take the result.
        const std::function<bool()> cancelled = [self] { return !self || self->_encodingCancelled; };
        const std::function<void(double)> progress = [self](double p) {
            if (self) {
                self->setEncodingProgress(p);
            }
        };
        outcome = co_await _deps.pcmEncoder->encodeFile(path, cancelled, progress);
    }
    if (!self) {
        co_return;
    }
    // The encoding state is reset before the outcome is examined, so it ends the same way after
    // success, failure and cancellation.
    setEncoding(false);
    setEncodingProgress(0);
    _encodingCancelled = false;
    // A cancelled or failed conversion creates no note; the encoder leaves no MP3 behind.
    if (outcome.status != PcmMp3Encoder::Status::success || outcome.mp3Path.isEmpty()) {
        LogUtils::w(QStringLiteral("PCM 编码未完成，未创建笔记"));
        co_return;
    }
    co_await fileSelectChange(outcome.mp3Path);
}

}  // namespace vorlen::notes
