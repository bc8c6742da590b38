#pragma once

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "controls/media/note_draft_store.h"
#include "editor/media_hosts.h"
#include "models/content_bean.h"

namespace vorlen {
class Clock;
}
namespace vorlen::controls {
class SubWindowService;
}
namespace vorlen::editor {
class KeyValueAccess;
}

namespace vorlen::long_note {

class LongNoteSaver;

/// What the main window's long-note manager uses; a missing hook leaves its call unanswered.
struct LongNoteWindowManagerDeps {
    controls::SubWindowService* windows = nullptr;
    /// Answers to the window (the window hub).
    editor::WindowCallSender* calls = nullptr;
    controls::NoteDraftStore* drafts = nullptr;
    LongNoteSaver* saver = nullptr;
    /// The stored window size.
    editor::KeyValueAccess* store = nullptr;
    std::function<QString()> userId;
    std::function<QString()> appVersion;
    std::function<double()> textScale;
    /// Ends the dictation that window owns (the voice-input broker's `stopForWindow`).
    std::function<void(qint64 windowId)> stopDictation;
    /// The file dialog: several images and videos, or one file of any kind; none when cancelled.
    std::function<QCoro::Task<std::optional<QStringList>>(bool imagesAndVideos)> pickFiles;
    /// A picked video's 500 × 500 JPEG thumbnail, written beside the window's video copies.
    std::function<void(const QString& videoPath)> extractVideoThumb;
    /// The clipboard's image as a file (a copied image file first, else the bitmap); none.
    std::function<QCoro::Task<std::optional<QString>>()> clipboardImage;
    editor::AudioPlayback* audio = nullptr;
    editor::VideoPlayerHost* video = nullptr;
    /// The signed address of an object key.
    std::function<QCoro::Task<std::optional<QString>>(QString key)> signUrl;
    /// Brings the main window to the front.
    std::function<void()> raiseMainWindow;
    /// The open window's raise after a refused second open; the process clock when null.
    Clock* clock = nullptr;
};

/// How a long-note window opens.
struct LongNoteOpen {
    std::optional<ContentBean> note;
    std::optional<controls::NoteDraftModel> draftModel;
    bool isSafetyBox = false;
    std::optional<qint64> createTime;
};

/// The main window's side of the long-note window: opens at most one, sizes it, notices it has
/// gone, and answers its calls (drafts, save, pickers, clipboard image, playback, size). Only
/// the open window's calls are heard, every call that window sent before its channel closed is
/// handled, and after its "saveNoteEvent" no later draft of it is stored.
class LongNoteWindowManager final : public QObject, public editor::LongNoteCallReceiver {
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    static constexpr double kDefaultWidth = 900;
    static constexpr double kDefaultHeight = 800;
    static constexpr double kMinWidth = 625;
    static constexpr double kMinHeight = 500;
    static constexpr int kRequestIdLimit = 100;
    static constexpr int kRaiseDelayMs = 1000;
    static inline const QString kOneAtATime = QStringLiteral("暂不支持多条笔记同时编辑");

    explicit LongNoteWindowManager(LongNoteWindowManagerDeps deps, QObject* parent = nullptr);

    [[nodiscard]] bool isOpen() const { return _isOpen; }
    [[nodiscard]] std::optional<qint64> windowId() const { return _windowId; }
    [[nodiscard]] const std::optional<ContentBean>& note() const { return _note; }
    [[nodiscard]] int handledRequestCount() const { return int(_handledRequestIds.size()); }
    /// A window on a safety-box note is open, or its save is not stored yet (the box's key is
    /// still needed to seal it).
    [[nodiscard]] bool holdsVaultNote() const { return (_isOpen && vaultWindow()) || _vaultSaves > 0; }

    /// Opens the window unless one is open (then the toast, and the window raised after 1 s).
    QCoro::Task<> newLongNoteWindow(LongNoteOpen open);
    /// Brings the open window to the front.
    void showWindow();
    /// Closes the open window (sign-out).
    QCoro::Task<> onLogout();
    /// The window hub lost window `windowId`: the window is gone.
    void windowGone(qint64 windowId);

    void onWindowMethodCall(const QVariantMap& call, qint64 fromWindowId) override;
    /// The same, completing once the call was handled (tests, the benchmark).
    QCoro::Task<> handleCall(QString method, QString argument, qint64 fromWindowId);

    /// The logical frame size for a screen of `screen` and the stored sizes (none stored: 0).
    [[nodiscard]] static QSizeF windowSize(QSizeF screen, std::optional<double> storedWidth,
                                           std::optional<double> storedHeight);

Q_SIGNALS:
    void isOpenChanged();
    /// `holdsVaultNote` may have changed.
    void holdsVaultNoteChanged();
    /// A call was handled (or dropped) to its end.
    void callHandled(const QString& method);

private:
    void setOpen(bool open);
    /// True when the call's "requestId" is new (it is then remembered); trims the list.
    bool takeRequestId(const QJsonObject& argument);
    QCoro::Task<> setWindowSize(qint64 id);
    QCoro::Task<> saveNote(QJsonObject argument, qint64 fromWindowId);
    void storeDraft(const QJsonObject& argument, bool insert);
    QCoro::Task<> handlePickFile(QString method, qint64 fromWindowId);
    QCoro::Task<> onGetClipboardImage(qint64 fromWindowId);
    QCoro::Task<> handlePlayAudio(QJsonObject argument);
    void handlePlayVideo(const QJsonObject& argument);
    void handleSaveWindowSize(const QJsonObject& argument);
    void answer(qint64 windowId, const QString& method, const QJsonValue& result);
    [[nodiscard]] bool vaultWindow() const;

    LongNoteWindowManagerDeps _deps;
    std::optional<qint64> _windowId;
    bool _isOpen = false;
    std::optional<ContentBean> _note;
    bool _isSafetyBox = false;
    /// The window asked to save: its later drafts (the one its closing sends) are not stored.
    bool _saved = false;
    /// Saves of safety-box notes still running.
    int _vaultSaves = 0;
    QStringList _handledRequestIds;
};

}  // namespace vorlen::long_note
