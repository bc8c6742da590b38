/*
 * Drives the long-note editor: it loads a note or draft into the document, inserts media and
 * stores the result as a draft. Requests for pictures and files go out through send(), and the
 * after... methods take in the JSON results. Document changes restart a timer that ends in
 * saveNoteDraft(), where resolveMediaEmbed() merges the embeds with _savedMedias, the list that
 * carries the later upload state. Sending a note saves the draft first and then passes on its id,
 * not its content.
 */
#include "long_note/long_note_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonDocument>

#include "editor/custom_quill_controller.h"
#include "editor/delta.h"
#include "editor/rich_document.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "models/model_creator.h"
#include "transfer/transfer_task.h"
#include "transfer/upload_oss_helper.h"

namespace vorlen::long_note {

namespace {

const QStringList kMediaEmbeds{"styled-image", "styled-video", "styled-audio", "styled-file"};
const QStringList kImageExtensions{"jpg", "jpeg", "png", "gif", "webp"};
const QStringList kVideoExtensions{"mp4", "avi", "mkv", "mov", "wmv", "flv"};

QString extensionOf(const QString& path) {
    // "photo.JPG" gives "jpg". Without a dot the whole path comes back, so a name like "readme"
    // matches neither extension list.
    return path.section(QLatin1Char('.'), -1).toLower();
}

QJsonValue resultOf(const QString& argument) {
    // Malformed JSON reads as an empty object, so callers get an undefined value: not an array,
    // and an empty string as text.
    return QJsonDocument::fromJson(argument.toUtf8()).object().value(QStringLiteral("result"));
}

// The embed's media, its data being the JSON text (as inserted) or an object.
std::optional<Media> embeddedMedia(const QJsonValue& data) {
    const QJsonObject object =
        data.isString() ? QJsonDocument::fromJson(data.toString().toUtf8()).object() : data.toObject();
    ReadResult<Media> read = Media::fromJson(object);
    // Data that cannot be read gives none; resolveMediaEmbed() then keeps the op as it stands and
    // lists no media for it.
    if (!read.ok()) {
        return std::nullopt;
    }
    return std::move(read).value();
}

}  // namespace

// Members are initialised in declaration order, so _deps must stay declared ahead of _drafts,
// which is built from _deps.calls.
LongNoteController::LongNoteController(LongNoteControllerDeps deps, QObject* parent)
    : QObject(parent),
      _deps(std::move(deps)),
      _drafts(_deps.calls),
      _document(std::make_unique<editor::RichDocument>()) {
    editor::CustomQuillController::Options options;
    // A paste that finds no text asks the main window for the clipboard's picture.
    options.pasteWithoutTextHook = [this] {
        requestClipboardImagePaste();
        return true;
    };
    // The window keeps Enter for line breaks: only a held Shift, Ctrl or Command, or the open tag
    // pop-up, hands it to the completion.
    options.sendKey = [] { return editor::KeyboardSetType::EnterAndShift; };
    options.ontagShow = [this] { return std::optional<bool>(_completion.tagPopupShown()); };
    options.spacePressed = [this](const QString& text, int index) {
        // The hook is looked up at the key press, so one assigned after construction still takes
        // effect.
        if (_completion.afterEdit) {
            _completion.afterEdit(text, index);
        }
    };
    _quill = std::make_unique<editor::CustomQuillController>(
        _document.get(), [this] { handleEnterPressed(); }, editor::TextSelection::collapsed(0), options);
    connect(_document.get(), &editor::RichDocument::changed, this,
            [this](const editor::DocumentChange&) { restartDraftTimer(); });
}

// Defaulted here, where the editor types behind the unique_ptr members are complete.
LongNoteController::~LongNoteController() = default;

// A draft takes precedence over the note when both are given. With neither, the document starts as
// a single line break.
void LongNoteController::init(const LongNoteWindowArgs& args) {
    _note = args.note;
    _draft = args.draftModel;
    _isSafetyBox = args.isSafetyBox;
    _createTime = args.createTime;
    QJsonArray ops;
    if (_draft) {
        ops = _draft->content;
        if (ReadResult<MediaList> medias = mediaListFromJson(_draft->medias); medias.ok()) {
            _savedMedias = std::move(medias).value();
        }
    } else if (_note) {
        for (const ContentItem& item : _note->content.value_or(QList<ContentItem>{})) {
            ops.append(item.toEditJson());
        }
    }
    // The editor's last line always ends with a line break.
    if (ops.isEmpty() || !ops.last().toObject().value(QStringLiteral("insert")).toString().endsWith(u'\n')) {
        // An embed's insert is an object, for which toString() is empty, so content ending in a
        // picture gets its line break too.
        ops.append(QJsonObject{{QStringLiteral("insert"), QStringLiteral("\n")}});
    }
    // Loading is not an edit: the changed signal would start the draft timer. The blocker covers
    // the document alone, so started() is still emitted.
    const QSignalBlocker quiet(_document.get());
    _document->setContent(editor::Delta::fromJson(ops));
    Q_EMIT started();
}

QString LongNoteController::sendText() const {
    return _note ? QStringLiteral("保存") : QStringLiteral("发送");
}

// An existing note is keyed by its unique_id. A new one gets a key made from the user id, through
// a separate function for the safety box.
QString LongNoteController::draftKey() const {
    if (_note) {
        return _note->unique_id.value_or(QString());
    }
    const QString user = _deps.userId ? _deps.userId() : QString();
    return _isSafetyBox ? controls::NoteDraftModel::newSafetyBoxNoteId(user)
                        : controls::NoteDraftModel::newNoteId(user);
}

// Each call cancels the pending save, so a run of edits leads to one save, kDraftDelayMs after the
// last of them.
void LongNoteController::restartDraftTimer() {
    if (_closed) {
        return;
    }
    stopDraftTimer();
    _draftTimer = clock().schedule(kDraftDelayMs, this, [this] {
        // This timer has fired, so its handle is dropped before saveNoteDraft() would try to
        // cancel it.
        _draftTimer.reset();
        saveNoteDraft();
    });
}

void LongNoteController::stopDraftTimer() {
    if (_draftTimer) {
        clock().cancel(*_draftTimer);
        _draftTimer.reset();
    }
}

// Serves the timers only; the timestamps in this class are read from Clock::instance().
Clock& LongNoteController::clock() const {
    return _deps.clock ? *_deps.clock : Clock::instance();
}

void LongNoteController::handleEnterPressed() {
    // When setTagInContent answers true, the Enter has been used up and the completion is not
    // reset.
    if (_completion.setTagInContent && _completion.setTagInContent()) {
        return;
    }
    if (_completion.reset) {
        _completion.reset();
    }
}

void LongNoteController::send(const QString& method, const QJsonObject& argument) {
    if (_deps.calls) {
        _deps.calls->send(0, method, jsonText(argument));
    }
}

// The first save inserts a draft and keeps it in _draft, so later saves update it. Stopping the
// timer first prevents a direct call from being followed by a second save of the same content.
void LongNoteController::saveNoteDraft() {
    stopDraftTimer();
    const auto [ops, medias] = resolveMediaEmbed();
    const qint64 now = Clock::instance().nowMs();
    const QJsonArray mediaJson = mediaListToJson(medias);
    if (!_draft) {
        controls::NoteDraftModel draft;
        draft.noteId = draftKey();
        draft.content = ops;
        draft.medias = mediaJson;
        draft.createdAt = now;
        draft.updatedAt = now;
        _draft = draft;
        _drafts.insert(*_draft);
    } else {
        _draft = _draft->copyWith(ops, mediaJson, now);
        _drafts.update(*_draft);
    }
    Q_EMIT draftSaved();
}

void LongNoteController::onSaveNoteTap() {
    if (_closed) {
        return;
    }
    // A throwaway model, needed only for its isEmpty() rule on the current content.
    controls::NoteDraftModel probe;
    probe.content = _document->delta().toJson();
    if (probe.isEmpty()) {
        ToastUtil::showInfoToast(kEmpty);
        return;
    }
    // Saved ahead of the upload check, so the text is stored even when sending is refused below.
    saveNoteDraft();
    const auto [ops, medias] = resolveMediaEmbed();
    // An action of 0 or none means the upload is pending. Media removed from the document carry 2
    // and therefore do not hold up sending.
    const bool uploading =
        std::any_of(medias.cbegin(), medias.cend(), [](const Media& m) { return m.action.value_or(0) == 0; });
    if (uploading) {
        ToastUtil::showInfoToast(kUploading);
        return;
    }
    send(method::kSaveNote,
         QJsonObject{{"draftId", _draft && _draft->autoId ? QJsonValue(*_draft->autoId) : QJsonValue()},
                     {"isSafetyBox", _isSafetyBox},
                     {"createTime", _createTime ? QJsonValue(*_createTime) : QJsonValue()}});
}

// The save also cancels the pending timer, and once _closed is set restartDraftTimer() starts no
// new one. A second call does nothing.
void LongNoteController::close() {
    if (_closed) {
        return;
    }
    saveNoteDraft();
    _closed = true;
}

QString LongNoteController::timestampText(const QDateTime& local) {
    return local.toString(QStringLiteral("yyyy年MM月dd日 HH:mm"));
}

void LongNoteController::onTimestampTap() {
    const QString text = timestampText(QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()));
    const editor::TextSelection sel = _quill->selection();
    const int start = sel.start();
    const int length = sel.end() - sel.start();
    // With 5 to 8 selected, the 17 characters of a timestamp replace that range and the caret
    // lands at 22. A bare caret has length 0, so nothing is replaced.
    _quill->replaceText(start, length, text, editor::TextSelection::collapsed(start + int(text.size())));
    Q_EMIT focusRequested();
}

void LongNoteController::onImageTap() {
    send(method::kImagePicked);
}

void LongNoteController::onFileTap() {
    send(method::kFilePicked);
}

void LongNoteController::requestClipboardImagePaste() {
    // Ignores further pastes while one request is open, so that a repeated key press does not ask
    // for the same picture twice.
    if (_requestingClipboardImage || _closed) {
        return;
    }
    _requestingClipboardImage = true;
    send(method::kClipboardImage);
    // Frees the flag if no answer arrives; an answer frees it earlier, in
    // afterClipboardImagePicked().
    clock().schedule(kClipboardHoldMs, this, [this] { _requestingClipboardImage = false; });
}

void LongNoteController::afterImagePicked(const QString& argument) {
    const QJsonValue result = resultOf(argument);
    if (!result.isArray()) {
        return;
    }
    for (const QJsonValue& value : result.toArray()) {
        const QString path = value.toString();
        const QString extension = extensionOf(path);
        if (kVideoExtensions.contains(extension)) {
            insertVideo(path);
        } else if (kImageExtensions.contains(extension)) {
            insertImage(path);
        } else {
            // An unsupported entry only raises a warning; the remaining paths are still inserted.
            ToastUtil::showWaringToast(kUnsupported);
        }
    }
    Q_EMIT focusRequested();
}

void LongNoteController::afterFilePicked(const QString& argument) {
    const QString path = resultOf(argument).toString();
    if (path.isEmpty()) {
        return;
    }
    const QString extension = extensionOf(path);
    if (kVideoExtensions.contains(extension)) {
        insertVideo(path);
    } else if (kImageExtensions.contains(extension)) {
        insertImage(path);
    } else {
        // Unlike the image picker's results, other extensions are accepted here and inserted as
        // plain files.
        insertFile(path);
    }
    Q_EMIT focusRequested();
}

void LongNoteController::afterClipboardImagePicked(const QString& argument) {
    _requestingClipboardImage = false;
    const QString path = resultOf(argument).toString();
    // An empty path means there was no picture to insert, but the editor still asks for the focus
    // back.
    if (!path.isEmpty()) {
        insertImage(path);
    }
    Q_EMIT focusRequested();
}

// Gives none for a path that is not a file or is larger than `limit`; a size equal to the limit
// passes. Otherwise the media comes back with action 0, ready for queue().
std::optional<Media> LongNoteController::prepareMedia(const QString& path, const QString& type, qint64 limit,
                                                      const QString& tooLarge) {
    // The size from the file's entry: a large file is refused without being read.
    const QFileInfo info(path);
    if (!info.isFile()) {
        return std::nullopt;
    }
    if (info.size() > limit) {
        ToastUtil::showWaringToast(tooLarge);
        return std::nullopt;
    }
    Media media = ModelCreator::CreateMedia(path, 0);
    media.action = 0;
    media.type = type;
    media.size = info.size();
    media.duration = 0;
    // Whole seconds, unlike the millisecond times of drafts and upload tasks: 1700000000123
    // becomes "1700000000".
    media.createTime = QString::number(Clock::instance().nowMs() / 1000);
    const QString fileId = media.id.value_or(QString());
    const QString copy = _deps.copyIntoDataFolder ? _deps.copyIntoDataFolder(path, type, fileId) : path;
    // All three fields name the copy, or the picked file itself when no copy function is set. Once
    // the upload is found complete, resolveMediaEmbed() replaces path with the uploaded key.
    media.path = copy;
    media.url = copy;
    media.locationPath = copy;
    return media;
}

void LongNoteController::queue(const Media& media, const QString& kind) {
    if (!_deps.queueUpload) {
        return;
    }
    const qint64 now = Clock::instance().nowMs();
    UploadTask task;
    task.id = media.id.value_or(QString());
    task.url = UploadOSSHelper::objectKey(media.name.value_or(QString()), task.id, false);
    task.path = media.locationPath.value_or(QString());
    task.status = UploadStatus::waiting;
    task.total = media.size.value_or(0);
    task.createdAt = now;
    task.updatedAt = now;
    task.blockTypeName = kind;
    _deps.queueUpload(task);
}

void LongNoteController::insertImage(const QString& path) {
    std::optional<Media> media = prepareMedia(path, QStringLiteral("image"), kMaxImageBytes, kImageTooLarge);
    if (!media) {
        return;
    }
    // The picture's header only: its size, not its pixels.
    const QSize size = QImageReader(path).size();
    // An unreadable size is not fatal: the picture goes in without new dimensions.
    if (size.isValid()) {
        media->width = size.width();
        media->height = size.height();
    } else {
        LogUtils::w(QStringLiteral("图片尺寸读取失败"));
    }
    queue(*media, QStringLiteral("image"));
    insertBlockEmbed(QStringLiteral("styled-image"), *media);
}

void LongNoteController::insertVideo(const QString& path) {
    std::optional<Media> media = prepareMedia(path, QStringLiteral("video"), kMaxFileBytes, kVideoTooLarge);
    if (!media) {
        return;
    }
    // takeThumbnail() looks the video up by id after the wait and gives up if it is not in the
    // saved list.
    keepSaved(*media);
    queue(*media, QStringLiteral("video"));
    insertBlockEmbed(QStringLiteral("styled-video"), *media);
    // The main window writes "<picked name>.jpg" beside the video copies when it is picked; this
    // video keeps its own copy under its file id.
    const QString folder = QFileInfo(media->locationPath.value_or(path)).absolutePath();
    // completeBaseName() drops only the last suffix: for "trip.day1.mp4" with id "abc", the two
    // names are "trip.day1.jpg" and "abc.jpg".
    const QString written =
        QDir(folder).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".jpg"));
    const QString own = QDir(folder).filePath(media->id.value_or(QString()) + QStringLiteral(".jpg"));
    const QString fileId = media->id.value_or(QString());
    clock().schedule(kThumbnailWaitMs, this,
                     [this, fileId, written, own] { takeThumbnail(fileId, written, own); });
}

void LongNoteController::takeThumbnail(const QString& fileId, const QString& written, const QString& own) {
    // Read afresh instead of being captured by the timer: onUploaded() may have replaced the entry
    // meanwhile, and writing back an old copy would undo its upload state.
    std::optional<Media> media = savedMedia(fileId);
    if (!media || _closed) {
        return;
    }
    // If both names are the same file, removing the target would destroy the source.
    if (QFileInfo(written).absoluteFilePath() != QFileInfo(own).absoluteFilePath() &&
        QFileInfo::exists(written)) {
        // QFile::copy() does not overwrite, so an earlier file must go first.
        QFile::remove(own);
        if (!QFile::copy(written, own)) {
            LogUtils::w(QStringLiteral("视频缩略图复制失败"));
        }
    }
    // Also reached when nothing was copied: a thumbnail already under the video's own name is
    // used, while a missing or empty one leaves the entry unchanged.
    if (!QFileInfo(own).isFile() || QFileInfo(own).size() == 0) {
        return;
    }
    media->locationThumbPath = own;
    const QSize size = QImageReader(own).size();
    if (size.isValid()) {
        media->width = size.width();
        media->height = size.height();
    }
    keepSaved(*media);
    // The saved list is not part of the document, so no changed signal would lead to a save.
    restartDraftTimer();
}

void LongNoteController::insertFile(const QString& path) {
    std::optional<Media> media = prepareMedia(path, QStringLiteral("file"), kMaxFileBytes, kFileTooLarge);
    if (!media) {
        return;
    }
    queue(*media, QStringLiteral("file"));
    insertBlockEmbed(QStringLiteral("styled-file"), *media);
}

void LongNoteController::insertBlockEmbed(const QString& kind, const Media& media) {
    const editor::TextSelection sel = _quill->selection();
    const int start = sel.start();
    const int length = sel.end() - sel.start();
    // The JSON is a snapshot taken at insertion. Later upload results go to _savedMedias and are
    // merged in by resolveMediaEmbed().
    const QString data =
        QString::fromUtf8(QJsonDocument(media.toLongNoteJson()).toJson(QJsonDocument::Compact));
    const editor::EditData embed = QJsonObject{{kind, data}};
    // An embed takes up one position: with 4 to 6 selected it lands at 4, the line break at 5, and
    // the caret ends at 6.
    _quill->replaceText(start, length, embed, editor::TextSelection::collapsed(start + 1));
    _quill->replaceText(start + 1, 0, QStringLiteral("\n"), editor::TextSelection::collapsed(start + 2));
    Q_EMIT focusRequested();
}

// Replaces the entry with the same id or appends a new one, so repeated updates of a media do not
// pile up.
void LongNoteController::keepSaved(const Media& media) {
    for (Media& saved : _savedMedias) {
        if (saved.id == media.id) {
            saved = media;
            return;
        }
    }
    _savedMedias.append(media);
}

std::optional<Media> LongNoteController::savedMedia(const QString& fileId) const {
    for (const Media& m : _savedMedias) {
        if (m.id == fileId) {
            return m;
        }
    }
    return std::nullopt;
}

void LongNoteController::onUploaded(const Media& media) {
    keepSaved(media);
    restartDraftTimer();
}

// Returns the ops to store and the media that belong to them. The document is left unchanged, but
// uploads found complete are recorded in _savedMedias.
std::pair<QJsonArray, MediaList> LongNoteController::resolveMediaEmbed() {
    QJsonArray ops;
    MediaList medias;
    for (const QJsonValue& value : _document->delta().toJson()) {
        const QJsonObject op = value.toObject();
        if (!op.contains(QStringLiteral("insert"))) {
            continue;
        }
        const QJsonValue insert = op.value(QStringLiteral("insert"));
        QJsonObject out{{QStringLiteral("insert"), insert}};
        if (op.contains(QStringLiteral("attributes"))) {
            out.insert(QStringLiteral("attributes"), op.value(QStringLiteral("attributes")));
        }
        const QJsonObject embed = insert.toObject();
        const QString kind = embed.isEmpty() ? QString() : embed.constBegin().key();
        if (kMediaEmbeds.contains(kind)) {
            if (std::optional<Media> media = embeddedMedia(embed.value(kind))) {
                const QString fileId = media->id.value_or(QString());
                // The saved entry wins, because the embed's own data may date from before the
                // upload.
                Media resolved = savedMedia(fileId).value_or(*media);
                if (_deps.completedUpload && resolved.action.value_or(0) == 0) {
                    if (const std::optional<QString> key = _deps.completedUpload(fileId)) {
                        resolved.action = 1;
                        resolved.path = *key;
                        keepSaved(resolved);
                    }
                }
                medias.append(resolved);
                // A pending upload leaves the embed as inserted; otherwise the resolved data
                // replaces it in the output.
                if (resolved.action.value_or(0) != 0) {
                    out.insert(QStringLiteral("insert"), QJsonObject{{kind, resolved.toLongNoteJson()}});
                }
            }
        }
        ops.append(out);
    }
    // Media that have left the document are listed with action 2. With a and b saved and only b
    // shown, the list is b, then a marked 2. The mark goes on a copy, so an embed brought back by
    // undo finds its former state.
    for (const Media& saved : _savedMedias) {
        const bool shown =
            std::any_of(medias.cbegin(), medias.cend(), [&](const Media& m) { return m.id == saved.id; });
        if (!shown) {
            Media removed = saved;
            removed.action = 2;
            medias.append(removed);
        }
    }
    return {ops, medias};
}

}  // namespace vorlen::long_note
