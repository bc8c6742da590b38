/*
 * Runs one long-note window from the main window's process: opening and sizing, its calls, its
 * end. Opening marks the manager open before the window exists, then creates, frames, centres and
 * shows it. Calls from that window id enter through handleCall, which routes them by method name
 * to the draft store, the saver, the pickers or the players, and some get a reply through answer.
 * Drafts must be stored before a save arrives, because the save reads its content from the draft
 * store and not from the call. After a co_await the members may belong to another window or the
 * manager may be gone, so the coroutines re-check or work on copies.
 */
#include "long_note/long_note_window_manager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

#include "controls/media/image_preview_window_manager.h"
#include "editor/key_value_access.h"
#include "foundation/clock.h"
#include "foundation/local_log.h"
#include "foundation/toast_util.h"
#include "long_note/long_note_protocol.h"
#include "long_note/long_note_saver.h"

namespace vorlen::long_note {

namespace {

const QStringList kVideoExtensions{"mp4", "avi", "mkv", "mov", "wmv", "flv"};

// Takes what follows the last dot, lower-cased, so "clip.MP4" gives "mp4" and matches; a path
// without a dot is compared whole.
bool isVideoPath(const QString& path) {
    return kVideoExtensions.contains(path.section(QLatin1Char('.'), -1).toLower());
}

// Accepts a JSON number or text that parses as one, so 900 and "900" both give 900. A missing key
// reads as an empty string, which fails to parse and gives nullopt.
std::optional<double> storedNumber(const editor::KeyValueAccess* store, const QString& key) {
    if (!store) {
        return std::nullopt;
    }
    const QJsonValue value = store->value(key);
    if (value.isDouble()) {
        return value.toDouble();
    }
    bool ok = false;
    const double parsed = value.toString().toDouble(&ok);
    return ok ? std::optional(parsed) : std::nullopt;
}

}  // namespace

LongNoteWindowManager::LongNoteWindowManager(LongNoteWindowManagerDeps deps, QObject* parent)
    : QObject(parent), _deps(std::move(deps)) {}

// Emits only on a real change, so closing paths that overlap, such as windowGone during onLogout,
// do not signal twice. holdsVaultNote depends on the open flag, hence the second signal.
void LongNoteWindowManager::setOpen(bool open) {
    if (_isOpen != open) {
        _isOpen = open;
        Q_EMIT isOpenChanged();
        Q_EMIT holdsVaultNoteChanged();
    }
}

// True for a window opened on the safety box or on an existing note whose isVault is 1; a note
// without that flag counts as 0. It still answers for the last window after that one has closed,
// because the fields keep their values until the next open.
bool LongNoteWindowManager::vaultWindow() const {
    return _isSafetyBox || (_note && _note->isVault.value_or(0) == 1);
}

QSizeF LongNoteWindowManager::windowSize(QSizeF screen, std::optional<double> storedWidth,
                                         std::optional<double> storedHeight) {
    // A display smaller than the window's minimum leaves the clamp without a range.
    if (screen.width() < kMinWidth || screen.height() < kMinHeight) {
        LogUtils::w(QStringLiteral("设置长笔记窗口尺寸失败: display %1 x %2")
                        .arg(screen.width())
                        .arg(screen.height()));
        return {kDefaultWidth, kDefaultHeight};
    }
    // The stored size is held between the minimum and the screen. On a 1440 x 768 screen a stored
    // width of 2000 becomes 1440 and one of 300 becomes 625, while the default height of 800
    // becomes 768.
    const double width = std::clamp(storedWidth.value_or(kDefaultWidth), kMinWidth, screen.width());
    const double height = std::clamp(storedHeight.value_or(kDefaultHeight), kMinHeight, screen.height());
    LogUtils::i(QStringLiteral("设置长笔记窗口尺寸: %1 x %2").arg(width).arg(height));
    return {width, height};
}

// The parameter is taken by value because the coroutine outlives the caller's statement. The steps
// after creation run in a fixed order: frame, then centre, which needs the final size, then show.
QCoro::Task<> LongNoteWindowManager::newLongNoteWindow(LongNoteOpen open) {
    if (_isOpen) {
        ToastUtil::showInfoToast(kOneAtATime);
        Clock& clock = _deps.clock ? *_deps.clock : Clock::instance();
        clock.schedule(kRaiseDelayMs, this, [this] { showWindow(); });
        co_return;
    }
    if (!_deps.windows) {
        co_return;
    }
    QPointer<LongNoteWindowManager> self(this);
    // Open from here on: a second open while this one starts is refused.
    setOpen(true);
    // These describe the window for its whole life and beyond: draft keys and the vault state are
    // worked out from them, even for calls that arrive after the window has gone. Clearing _saved
    // lets the new window store drafts again after an earlier one was saved.
    _note = open.note;
    _isSafetyBox = open.isSafetyBox;
    _saved = false;
    LongNoteWindowArgs args;
    args.note = open.note;
    args.draftModel = open.draftModel;
    args.appVersionNumber = _deps.appVersion ? _deps.appVersion() : QString();
    args.isSafetyBox = open.isSafetyBox;
    args.createTime = open.createTime;
    args.textScale = _deps.textScale ? _deps.textScale() : 1.0;
    const QJsonObject arguments = args.toJson();
    const std::optional<qint64> id = co_await _deps.windows->createWindow(arguments);
    if (!self) {
        co_return;
    }
    // Creation failed, so the open flag is taken back; otherwise each later open would be refused
    // with the toast.
    if (!id) {
        setOpen(false);
        co_return;
    }
    _windowId = id;
    co_await setWindowSize(*id);
    // The window can close, or another can take its place, while the sizing is suspended.
    // Comparing ids stops this run from going on with a window that is no longer the current one.
    if (!self || _windowId != id) {
        co_return;
    }
    co_await _deps.windows->operate(*id, QStringLiteral("centre"), {});
    if (!self || _windowId != id) {
        co_return;
    }
    co_await _deps.windows->operate(*id, QStringLiteral("show"), {});
}

// Expects a non-null windows service, which newLongNoteWindow has checked. The 0, 0 position is
// provisional, since the caller centres the window next.
QCoro::Task<> LongNoteWindowManager::setWindowSize(qint64 id) {
    QPointer<LongNoteWindowManager> self(this);
    const QSizeF screen = co_await _deps.windows->screenSize();
    if (!self) {
        co_return;
    }
    const std::optional<double> width = storedNumber(_deps.store, kWidthKey);
    const std::optional<double> height = storedNumber(_deps.store, kHeightKey);
    LogUtils::i(QStringLiteral("读取到的缓存尺寸: %1 x %2").arg(width.value_or(0)).arg(height.value_or(0)));
    // Logical pixels: the window's toolkit scales the frame itself.
    const QSizeF size = windowSize(screen, width, height);
    const QJsonObject frame{
        {"x", 0}, {"y", 0}, {"width", qRound(size.width())}, {"height", qRound(size.height())}};
    co_await _deps.windows->operate(id, QStringLiteral("frame"), frame);
}

void LongNoteWindowManager::showWindow() {
    if (_isOpen && _windowId && _deps.windows) {
        _deps.windows->operate(*_windowId, QStringLiteral("show"), {});
    }
}

QCoro::Task<> LongNoteWindowManager::onLogout() {
    if (!_windowId || !_isOpen) {
        co_return;
    }
    QPointer<LongNoteWindowManager> self(this);
    const qint64 id = *_windowId;
    if (_deps.stopDictation) {
        _deps.stopDictation(id);
    }
    co_await _deps.windows->closeWindow(id);
    if (!self) {
        co_return;
    }
    // The window's own close call may have cleared the id during the await, and a new window may
    // have been opened since. Only if the id is still the same is the state reset, so a newer
    // window is left alone.
    if (_windowId == id) {
        _windowId.reset();
        setOpen(false);
    }
}

// Leaves _windowId set on purpose: handleCall compares against it, so calls the window sent before
// it vanished are still accepted. The open flag alone goes down, which allows a new window and
// turns showWindow and onLogout into no-ops.
void LongNoteWindowManager::windowGone(qint64 windowId) {
    if (_windowId != windowId) {
        return;
    }
    if (_deps.stopDictation) {
        _deps.stopDictation(windowId);
    }
    setOpen(false);
}

void LongNoteWindowManager::onWindowMethodCall(const QVariantMap& call, qint64 fromWindowId) {
    // The returned task is dropped; a QCoro task starts at once and runs on without its handle.
    handleCall(call.value(QStringLiteral("method")).toString(),
               call.value(QStringLiteral("arguments")).toString(), fromWindowId);
}

// Remembers ids in arrival order and refuses an empty or known one. When the 100th is added the
// oldest 50 are removed, so a repeat of one of those would count as new. The list is not cleared
// between windows, so ids must differ across windows too.
bool LongNoteWindowManager::takeRequestId(const QJsonObject& argument) {
    const QString id = argument.value(QStringLiteral("requestId")).toString();
    const bool fresh = !id.isEmpty() && !_handledRequestIds.contains(id);
    if (fresh) {
        _handledRequestIds.append(id);
    }
    if (_handledRequestIds.size() >= kRequestIdLimit) {
        _handledRequestIds.remove(0, kRequestIdLimit / 2);
    }
    return fresh;
}

// Calls from other windows return before callHandled is emitted; duplicates and unknown methods
// from the current window still reach it. Arguments are copies because they are used after
// suspension.
QCoro::Task<> LongNoteWindowManager::handleCall(QString method, QString argument, qint64 fromWindowId) {
    if (!_windowId || fromWindowId != *_windowId) {
        co_return;
    }
    QPointer<LongNoteWindowManager> self(this);
    // Text that is not a JSON object gives an empty one. It then has no requestId, so the calls
    // guarded by takeRequestId are dropped.
    const QJsonObject arg = QJsonDocument::fromJson(argument.toUtf8()).object();
    if (method == method::kOnClose) {
        if (_deps.stopDictation) {
            _deps.stopDictation(fromWindowId);
        }
        // If windowGone came first the flag is already down, and the id stays so that further late
        // calls are heard.
        if (_isOpen) {
            _windowId.reset();
            setOpen(false);
        }
    } else if (method == method::kImagePicked || method == method::kFilePicked) {
        co_await handlePickFile(method, fromWindowId);
    } else if (method == method::kSaveNote) {
        co_await saveNote(arg, fromWindowId);
    } else if (method == method::kClipboardImage) {
        co_await onGetClipboardImage(fromWindowId);
    } else if (method == method::kInsertDraft || method == method::kUpdateDraft) {
        if (takeRequestId(arg)) {
            storeDraft(arg, method == method::kInsertDraft);
        }
    } else if (method == method::kPlayAudio) {
        if (takeRequestId(arg)) {
            co_await handlePlayAudio(arg);
        }
    } else if (method == method::kStopAudio) {
        if (takeRequestId(arg) && _deps.audio) {
            _deps.audio->stop();
        }
    } else if (method == method::kPlayVideo) {
        if (takeRequestId(arg)) {
            handlePlayVideo(arg);
        }
    } else if (method == method::kSaveWindowSize) {
        if (takeRequestId(arg)) {
            handleSaveWindowSize(arg);
        }
    }
    if (self) {
        Q_EMIT callHandled(method);
    }
}

void LongNoteWindowManager::storeDraft(const QJsonObject& argument, bool insert) {
    if (_saved) {
        // The window's closing draft after its save: the note is stored, the draft is gone.
        LogUtils::i(QStringLiteral("长笔记已保存，忽略之后的草稿"));
        return;
    }
    if (!_deps.drafts) {
        return;
    }
    const Result<controls::NoteDraftModel> draft =
        controls::NoteDraftModel::fromJson(argument.value(QStringLiteral("draft")).toObject());
    if (!draft.ok()) {
        LogUtils::w(QStringLiteral("长笔记草稿无法读取: ") + draft.error().message);
        return;
    }
    const QString user = _deps.userId ? _deps.userId() : QString();
    // An existing note's draft is keyed by its unique id, and a new one by a per-user key that
    // differs between the safety box and ordinary notes.
    const QString expected = _note          ? _note->unique_id.value_or(QString())
                             : _isSafetyBox ? controls::NoteDraftModel::newSafetyBoxNoteId(user)
                                            : controls::NoteDraftModel::newNoteId(user);
    // The window writes only its own note's draft.
    if (draft.value().noteId != expected) {
        LogUtils::w(QStringLiteral("长笔记草稿的键不属于此窗口"));
        return;
    }
    const Result<void> stored = insert ? _deps.drafts->insert(draft.value(), vaultWindow())
                                       : _deps.drafts->update(draft.value(), vaultWindow());
    if (!stored.ok()) {
        LogUtils::e(stored.error().message);
    }
}

// Closes the window first, then turns its stored draft into a note. The draft is deleted only when
// it is empty or its note was stored; the other exits leave it in place.
QCoro::Task<> LongNoteWindowManager::saveNote(QJsonObject argument, qint64 fromWindowId) {
    LogUtils::i(QStringLiteral("LongNoteController: saveNote ") + jsonText(argument));
    QPointer<LongNoteWindowManager> self(this);
    _saved = true;
    // A vault note's save holds the box's key until it is stored sealed.
    struct VaultSave {
        QPointer<LongNoteWindowManager> manager;
        bool counted = false;
        // Runs on each way out of the coroutine, early returns included, so the count cannot stay
        // raised. The pointer check covers a manager destroyed while the saver was suspended.
        ~VaultSave() {
            if (manager && counted) {
                --manager->_vaultSaves;
                Q_EMIT manager->holdsVaultNoteChanged();
            }
        }
    } vaultSave{self, vaultWindow()};
    // Counted before the window is closed, so holdsVaultNote stays true across the moment the open
    // flag drops and the key is not given up mid-save.
    if (vaultSave.counted) {
        ++_vaultSaves;
    }
    if (_deps.stopDictation) {
        _deps.stopDictation(fromWindowId);
    }
    if (_deps.windows) {
        _deps.windows->closeWindow(fromWindowId);
    }
    if (!_deps.drafts || !_deps.saver) {
        co_return;
    }
    const bool isSafetyBox = argument.value(QStringLiteral("isSafetyBox")).toBool(false);
    std::optional<qint64> createTime;
    if (const QJsonValue time = argument.value(QStringLiteral("createTime")); time.isDouble()) {
        createTime = static_cast<qint64>(time.toDouble());
    }
    // Copied because opening another window during the save replaces _note.
    const std::optional<ContentBean> note = _note;
    const bool vault = isSafetyBox || (note && note->isVault.value_or(0) == 1);
    if (vault && !_deps.saver->hasVaultKey()) {
        // The sealed draft cannot be opened: it stays for a later save.
        ToastUtil::showWaringToast(LongNoteSaver::kVaultFailed);
        co_return;
    }
    const QString user = _deps.userId ? _deps.userId() : QString();
    const QString key = note          ? note->unique_id.value_or(QString())
                        : isSafetyBox ? controls::NoteDraftModel::newSafetyBoxNoteId(user)
                                      : controls::NoteDraftModel::newNoteId(user);
    const std::optional<controls::NoteDraftModel> draft = _deps.drafts->getByNoteId(key);
    if (!draft) {
        co_return;
    }
    if (draft->isEmpty()) {
        (void)_deps.drafts->deleteByNoteId(key);
        co_return;
    }
    ReadResult<MediaList> medias = mediaListFromJson(draft->medias);
    const MediaList mediaList = medias.ok() ? std::move(medias).value() : MediaList{};
    // Taken into locals so that nothing is read through this after the await, when the manager may
    // already be destroyed. Both objects must therefore outlive the running save.
    LongNoteSaver* saver = _deps.saver;
    controls::NoteDraftStore* drafts = _deps.drafts;
    bool stored = false;
    if (note) {
        stored = co_await saver->updateNote(*note, draft->content, mediaList);
    } else {
        stored = co_await saver->createNote(draft->content, mediaList, isSafetyBox, createTime);
    }
    // Only a stored note lets its draft go: a refused save keeps the text.
    if (stored) {
        const Result<void> deleted = drafts->deleteByNoteId(key);
        if (!deleted.ok()) {
            LogUtils::e(deleted.error().message);
        }
    }
}

QCoro::Task<> LongNoteWindowManager::handlePickFile(QString method, qint64 fromWindowId) {
    if (!_deps.pickFiles) {
        co_return;
    }
    QPointer<LongNoteWindowManager> self(this);
    const bool images = method == method::kImagePicked;
    const std::optional<QStringList> picked = co_await _deps.pickFiles(images);
    if (!self) {
        co_return;
    }
    // Stays null when the dialog was cancelled or nothing was chosen, and is sent all the same, so
    // the window learns that the pick has ended. Image picks return an array of paths, file picks
    // just the first path as a string.
    QJsonValue result;
    if (picked && !picked->isEmpty()) {
        for (const QString& path : *picked) {
            if (isVideoPath(path) && _deps.extractVideoThumb) {
                _deps.extractVideoThumb(path);
            }
        }
        result = images ? QJsonValue(QJsonArray::fromStringList(*picked)) : QJsonValue(picked->first());
    }
    answer(fromWindowId, method, result);
    if (_deps.windows) {
        _deps.windows->operate(fromWindowId, QStringLiteral("show"), {});
    }
}

QCoro::Task<> LongNoteWindowManager::onGetClipboardImage(qint64 fromWindowId) {
    if (!_deps.clipboardImage) {
        co_return;
    }
    QPointer<LongNoteWindowManager> self(this);
    const std::optional<QString> path = co_await _deps.clipboardImage();
    // Unlike a cancelled pick, a clipboard without an image sends no answer.
    if (!self || !path || path->isEmpty()) {
        co_return;
    }
    answer(fromWindowId, method::kClipboardImage, *path);
}

QCoro::Task<> LongNoteWindowManager::handlePlayAudio(QJsonObject argument) {
    ReadResult<Media> read = Media::fromJson(argument.value(QStringLiteral("media")).toObject());
    if (!read.ok() || !_deps.audio) {
        co_return;
    }
    QPointer<LongNoteWindowManager> self(this);
    const Media media = std::move(read).value();
    // Without a signer, an object key or a signed result the address is passed as an empty string,
    // and playback is still requested with the media's own data.
    std::optional<QString> address;
    if (_deps.signUrl && media.path && !media.path->isEmpty()) {
        address = co_await _deps.signUrl(*media.path);
    }
    if (!self) {
        co_return;
    }
    _deps.audio->playWithMeta(media.id.value_or(QString()), QStringLiteral("audio"), media,
                              address.value_or(QString()));
}

void LongNoteWindowManager::handlePlayVideo(const QJsonObject& argument) {
    ReadResult<Media> read = Media::fromJson(argument.value(QStringLiteral("media")).toObject());
    if (!read.ok() || !_deps.video) {
        return;
    }
    // An open dialog stays: the video page stands above it.
    _deps.video->showVideo(read.value());
    if (_deps.raiseMainWindow) {
        _deps.raiseMainWindow();
    }
}

// Width and height are stored as a pair or not at all. The values are not range-checked here,
// because windowSize clamps them when the next window opens.
void LongNoteWindowManager::handleSaveWindowSize(const QJsonObject& argument) {
    const QJsonValue width = argument.value(QStringLiteral("width"));
    const QJsonValue height = argument.value(QStringLiteral("height"));
    if (!width.isDouble() || !height.isDouble() || !_deps.store) {
        LogUtils::w(QStringLiteral("处理保存窗口尺寸请求失败: no size"));
        return;
    }
    _deps.store->setValue(kWidthKey, width.toDouble());
    _deps.store->setValue(kHeightKey, height.toDouble());
    LogUtils::i(
        QStringLiteral("主窗口保存长笔记窗口尺寸: %1 x %2").arg(width.toDouble()).arg(height.toDouble()));
}

// Wraps the value under "result", so a cancelled pick arrives as an object whose result is null.
void LongNoteWindowManager::answer(qint64 windowId, const QString& method, const QJsonValue& result) {
    if (_deps.calls) {
        _deps.calls->send(int(windowId), method, jsonText(QJsonObject{{QStringLiteral("result"), result}}));
    }
}

}  // namespace vorlen::long_note
