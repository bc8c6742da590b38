#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "controls/media/note_draft_store.h"
#include "editor/media_hosts.h"
#include "foundation/clock.h"
#include "long_note/long_note_protocol.h"
#include "long_note/sub_window_draft_store.h"
#include "models/content_bean.h"

namespace vorlen {
struct UploadTask;
namespace editor {
class CustomQuillController;
class RichDocument;
}  // namespace editor
}  // namespace vorlen

namespace vorlen::long_note {

/// What the long-note window's controller uses of its process.
struct LongNoteControllerDeps {
    /// The channel to the main window (window 0).
    editor::WindowCallSender* calls = nullptr;
    std::function<QString()> userId;
    /// Queues an inserted media's upload in this window's upload manager.
    std::function<void(const UploadTask&)> queueUpload;
    /// The object key of a finished upload of that file id, if it finished.
    std::function<std::optional<QString>(const QString& fileId)> completedUpload;
    /// The local copy of a picked file in the data folder ("image", "video", "file").
    std::function<QString(const QString& source, const QString& kind, const QString& fileId)>
        copyIntoDataFolder;
    /// The draft's delay, the thumbnail's wait and the clipboard request's hold; the process
    /// clock when null.
    Clock* clock = nullptr;
};

/// The "#" and "@" completion of the window's editor, given by its page (the shared tag input).
struct LongNoteCompletion {
    [[nodiscard]] bool tagPopupShown() const { return shown && shown(); }
    std::function<bool()> shown;
    /// After every insertion: the text and where it went in.
    std::function<void(const QString& text, int index)> afterEdit;
    /// Enter while the tag pop-up offers tags: the first one replaces the typed mark.
    std::function<bool()> setTagInContent;
    std::function<void()> reset;
};

/// The long-note window's controller: the editor's document, the draft saved 900 ms after each
/// change (and on close, on send, after an upload), the toolbar's timestamp, the media inserts
/// and their upload state, and the send that asks the main window to save.
class LongNoteController final : public QObject, public editor::LongNoteMediaContext {
    Q_OBJECT
    Q_PROPERTY(bool editingNote READ editingNote NOTIFY started)

public:
    static constexpr int kDraftDelayMs = 900;
    static constexpr int kClipboardHoldMs = 300;
    /// How long an inserted video waits for the thumbnail the main window writes when picked.
    static constexpr int kThumbnailWaitMs = 2000;
    static constexpr qint64 kMaxImageBytes = 20LL * 1024 * 1024;
    static constexpr qint64 kMaxFileBytes = 1024LL * 1024 * 1024;
    static inline const QString kEmpty = QStringLiteral("请先输入内容");
    static inline const QString kUploading = QStringLiteral("请将文件上传完成后再点击发送");
    static inline const QString kImageTooLarge = QStringLiteral("无法上传大于20M的图片，请重新选择");
    static inline const QString kFileTooLarge = QStringLiteral("无法上传大于1G的文件，请重新选择");
    static inline const QString kVideoTooLarge = QStringLiteral("无法上传大于1G的视频，请重新选择");
    static inline const QString kUnsupported = QStringLiteral("不支持的文件类型");

    explicit LongNoteController(LongNoteControllerDeps deps, QObject* parent = nullptr);
    ~LongNoteController() override;

    /// Starts the document from the draft, else the note, else an empty line.
    void init(const LongNoteWindowArgs& args);

    [[nodiscard]] editor::RichDocument& document() { return *_document; }
    [[nodiscard]] editor::CustomQuillController& quill() { return *_quill; }
    [[nodiscard]] bool editingNote() const { return _note.has_value(); }
    /// "保存" while a note is edited, "发送" for a new one.
    [[nodiscard]] QString sendText() const;
    [[nodiscard]] const std::optional<controls::NoteDraftModel>& draft() const { return _draft; }
    [[nodiscard]] bool isSafetyBox() const { return _isSafetyBox; }
    [[nodiscard]] std::optional<qint64> createTime() const { return _createTime; }

    /// Builds the draft from the document now and sends it to the main window.
    void saveNoteDraft();
    /// The send button: refused when empty or while a media uploads; else "saveNoteEvent".
    void onSaveNoteTap();
    /// The window closes: the last draft goes now; later changes are not saved.
    void close();

    /// The page's completion; Enter with the tag pop-up shown (or with Shift, Ctrl or Command)
    /// goes to it, a plain Enter is a line break.
    void setCompletion(LongNoteCompletion completion) { _completion = std::move(completion); }

    void onTimestampTap();
    [[nodiscard]] static QString timestampText(const QDateTime& local);
    void onImageTap();
    void onFileTap();
    /// Asks the main window for the clipboard's image; repeated asks within 300 ms are dropped.
    void requestClipboardImagePaste();
    /// The main window's answers ({"result": ...}).
    void afterImagePicked(const QString& argument);
    void afterFilePicked(const QString& argument);
    void afterClipboardImagePicked(const QString& argument);

    void insertImage(const QString& path);
    void insertVideo(const QString& path);
    void insertFile(const QString& path);

    /// The document's insert operations with each media embed brought up to date, and the
    /// window's media (those gone from the text marked 2).
    [[nodiscard]] std::pair<QJsonArray, MediaList> resolveMediaEmbed();

    // editor::LongNoteMediaContext
    [[nodiscard]] std::optional<Media> savedMedia(const QString& fileId) const override;
    void onUploaded(const Media& media) override;

Q_SIGNALS:
    void started();
    void draftSaved();
    void focusRequested();
    /// A call the page does not handle itself, for the window's other views.
    void windowMessage(const QString& method, const QString& argument);

private:
    void restartDraftTimer();
    void stopDraftTimer();
    [[nodiscard]] Clock& clock() const;
    void handleEnterPressed();
    void send(const QString& method, const QJsonObject& argument = {});
    void keepSaved(const Media& media);
    /// The video's thumbnail, once the main window's one is there: its path and size.
    void takeThumbnail(const QString& fileId, const QString& written, const QString& own);
    /// Inserts `kind` with the media's embed data at the selection, then a line break.
    void insertBlockEmbed(const QString& kind, const Media& media);
    std::optional<Media> prepareMedia(const QString& path, const QString& type, qint64 limit,
                                      const QString& tooLarge);
    void queue(const Media& media, const QString& kind);
    [[nodiscard]] QString draftKey() const;

    LongNoteControllerDeps _deps;
    SubWindowDraftStore _drafts;
    std::unique_ptr<editor::RichDocument> _document;
    std::unique_ptr<editor::CustomQuillController> _quill;
    std::optional<ContentBean> _note;
    std::optional<controls::NoteDraftModel> _draft;
    bool _isSafetyBox = false;
    std::optional<qint64> _createTime;
    MediaList _savedMedias;
    /// The pending draft save.
    std::optional<Clock::TimerId> _draftTimer;
    LongNoteCompletion _completion;
    bool _requestingClipboardImage = false;
    bool _closed = false;
};

}  // namespace vorlen::long_note
