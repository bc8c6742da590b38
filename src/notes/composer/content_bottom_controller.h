#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "editor/custom_quill_controller.h"
#include "editor/media_hosts.h"
#include "foundation/event_bus.h"
#include "models/content_bean.h"
#include "models/tag_list.h"
#include "notes/composer/emoji_table.h"
#include "notes/composer/smart_media_controller.h"

namespace vorlen {
class UploadManager;
struct UploadBlock;
namespace editor {
class KeyValueAccess;
class RichDocument;
}  // namespace editor
}  // namespace vorlen

namespace vorlen::notes {

class AutoSummaryGuide;
class AutoSummaryTasks;
class LinkCollectionDialog;
class ComposerInputCache;
class ContentController;
class PcmMp3Encoder;
class SafetyBoxNoteList;
class VideoFrameExtractor;

/// What the composer uses of the rest of the window; every pointer may be null (the feature it
/// stands for is then skipped).
struct ContentBottomDeps {
    /// The notes page controller: shows created notes, knows the filters and the calendar day.
    ContentController* mainVM = nullptr;
    /// The safety box's list (the safety-box composer shows its notes there).
    SafetyBoxNoteList* safetyBox = nullptr;
    editor::KeyValueAccess* store = nullptr;
    /// The connection state; the connectivity manager's flag when empty.
    std::function<bool()> online;
    /// The safety-box key; the key the safety box handed over when empty.
    std::function<std::optional<QByteArray>()> vaultKey;
    VideoFrameExtractor* frames = nullptr;
    AutoSummaryTasks* summaries = nullptr;
    AutoSummaryGuide* summaryGuide = nullptr;
    PcmMp3Encoder* pcmEncoder = nullptr;
    /// The window's upload queue (queued videos and files); the process's queue when null.
    UploadManager* uploads = nullptr;
    EventBus* bus = nullptr;
    /// The id of the image preview window while it is open; its copy and save requests are
    /// taken only from that window.
    std::function<std::optional<qint64>()> previewWindowId;
    /// Bytes of a remote picture (the network image cache); none when it cannot be had.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString url, QString imageId)> fetchImage;
    /// Answers the mini input window (the window hub's `sendMiniInputWindowData`).
    std::function<void(const QString& action, const QJsonObject& data)> answerMiniWindow;
    /// Delay before the summary of a media-only note starts.
    int summaryDelayMs = 3000;
    /// The link collection dialog of the bar's link button (none: no button).
    LinkCollectionDialog* linkDialog = nullptr;
};

/// The host a composer writes for.
struct ContentBottomOptions {
    std::optional<qint64> bookId;
    bool isSafetyBox = false;
    /// Called with every note the composer writes or re-writes locally (the theme page).
    std::function<void(const ContentBean&)> saveNoteCall;
    std::optional<QString> themeId;
};

/// The composer's controller: its input, the picked media, the tag and mention lists, and the
/// send road (build the note, store it, show it, upload its media, post it, start its summary).
class ContentBottomController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool encoding READ encoding NOTIFY encodingChanged)
    Q_PROPERTY(double encodingProgress READ encodingProgress NOTIFY encodingProgressChanged)
    Q_PROPERTY(QList<TagList> activeTagList READ activeTagList NOTIFY activeTagListChanged)

public:
    static inline const QString kHomeCacheKey = QStringLiteral("sp_home_edit_cache");
    static inline const QString kSafetyBoxCacheKey = QStringLiteral("sp_safety_box_edit_cache");
    static inline const QString kVaultKeyMissing = QStringLiteral("保险箱密钥未就绪，请稍后重试");
    static inline const QString kStoreFailed = QStringLiteral("保存失败，请重试");

    ContentBottomController(ContentBottomDeps deps, ContentBottomOptions options = {},
                            QObject* parent = nullptr);
    ~ContentBottomController() override;

    /// Fills the emoji list and, outside the safety box, listens to "appOnResume" and
    /// "multiWindowManager".
    void onInit();
    void onClose();

    // ---- state ----
    [[nodiscard]] bool isSafetyBox() const { return _options.isSafetyBox; }
    /// Whether the bar offers the link button (never in the safety box).
    [[nodiscard]] bool canCollectLinks() const { return _deps.linkDialog && !isSafetyBox(); }
    /// Opens the link collection dialog for the calendar's day, if one is selected.
    void showLinkDialog();
    [[nodiscard]] std::optional<qint64> bookId() const { return _options.bookId; }
    [[nodiscard]] const std::optional<QString>& themeId() const { return _options.themeId; }
    /// What the host does with each note written for it (none on the notes page).
    [[nodiscard]] const std::function<void(const ContentBean&)>& saveNoteCall() const {
        return _options.saveNoteCall;
    }
    [[nodiscard]] const QList<EmojiModel>& emojiList() const { return _emojis; }
    [[nodiscard]] const QList<TagList>& activeTagList() const { return _activeTagList; }
    void setActiveTagList(QList<TagList> tags);
    [[nodiscard]] const QList<ContentBean>& activeNoteList() const { return _activeNoteList; }
    void setActiveNoteList(QList<ContentBean> notes) { _activeNoteList = std::move(notes); }
    [[nodiscard]] bool encoding() const { return _encoding; }
    [[nodiscard]] double encodingProgress() const { return _encodingProgress; }
    [[nodiscard]] bool videoPicked() const { return _videoPicked; }
    [[nodiscard]] const QString& videoPath() const { return _videoPath; }
    /// The media picked for the next note, made on first use.
    [[nodiscard]] SmartMediaController& mediaController();
    /// The input's document and controller (made with the view's hooks by `setEditor`).
    [[nodiscard]] editor::RichDocument& document() { return *_document; }
    [[nodiscard]] editor::CustomQuillController* editorController() const { return _editor; }
    /// The view hands over the rich-text controller it made over `document()`.
    void setEditor(editor::CustomQuillController* controller);
    /// The key of the unsent input: none in the safety box (no plain text of a vault note at rest).
    [[nodiscard]] QString cacheKey() const;
    /// Restores the unsent input into the document (once, when the view opens).
    bool restoreCachedInput();

    QJsonArray mainContent;
    QString mainContentStr;

    // ---- sending ----
    /// Why a send would be refused now (the safety-box key is missing), none when it may go.
    [[nodiscard]] std::optional<QString> refusalBeforeSend() const;
    /// Sends the input as a new note: false when there was nothing to send (or it was refused),
    /// true when it went out as a ".txt" file note, none otherwise. The note is stored before it
    /// is shown or posted; a store that refuses it keeps the input. `fromInput`: the text came
    /// from this composer's input, which is emptied once the note is stored.
    QCoro::Task<std::optional<bool>> recordMessage(bool fromInput = true);
    /// Stores, lists and sends a text note made elsewhere (an AI answer) from its raw operations
    /// as a sent input is: stored first, its tags added, posted while online, left to the
    /// offline re-sender otherwise. The input is untouched. The note, none when not stored.
    QCoro::Task<std::optional<ContentBean>> recordTextNote(QJsonArray operations);
    [[nodiscard]] static QString getNoteType(const QStringList& paths, bool textEmpty, bool isVideo);
    /// Uploads the media of a new note and posts it.
    QCoro::Task<> uploadNoteList(QString typeName, QJsonArray contentJson, ContentBean note,
                                 QStringList paths, MediaList media);
    /// Sets a note's upload status wherever it is shown and rewrites its state columns.
    void refreshContentList(ContentBean& note, UploadStatusType status);

    /// Adds picked or dropped pictures or a video; a refusal is shown as a warning toast.
    QCoro::Task<MediaAddResult> selectPicAndVideo(QStringList files);

    // ---- the picked media's preview ----
    /// The preview window and the video page of a tapped tile (asked as one is tapped).
    void setMediaHosts(std::function<editor::MediaHosts()> hosts) { _mediaHosts = std::move(hosts); }
    /// A tapped tile of the picked media: the video page on a picked video, else the image
    /// preview window on the picked pictures at `index`. Nothing without the hosts.
    void previewImage(const QString& path, int index);

    // ---- file notes and oversized text ----
    QCoro::Task<> handleFileSelect(QString path);
    QCoro::Task<> fileSelectChange(QString path, bool isGeneratedTxt = false);
    QCoro::Task<> fileUpload(MediaList media, ContentBean note);
    QCoro::Task<std::optional<MediaList>> upLoadFile(MediaList media, QString uniqueId);
    /// The card's retry of a note whose upload failed or did not happen.
    QCoro::Task<> fileReUpload(ContentBean note);
    QCoro::Task<> sendTextAsTxtNote(QString text);
    [[nodiscard]] bool shouldPasteAsTxt(const QString& pasted) const;
    QCoro::Task<> sendPasteAsTxtNote(QString pasted);
    QCoro::Task<bool> sendCurrentInputAsTxtIfNeeded();
    void cancelPcmEncoding() { _encodingCancelled = true; }
    [[nodiscard]] static QString normalizedInputText(QString text);
    /// "yyyy-MM-dd HH-mm-ss 输入.txt" in `folder`, with " (n)" before the extension when taken.
    [[nodiscard]] static QString txtNoteFileName(const QDateTime& localTime, const QString& folder);
    [[nodiscard]] qint64 textLimit() const;

    // ---- tags and the cached input ----
    void setTagIntoInput(const QString& name);
    void setTagIntoInputByTagList();
    [[nodiscard]] bool isOnlyTag() const;
    void clearInput();
    QCoro::Task<> updataTagList(ContentBean note, QStringList tags, BlockActiveType action);

    /// A call from another window ("multiWindowManager" payload).
    QCoro::Task<> onWindowCall(QVariantMap event);
    /// The preview window's "copy" and "save as" of the picture it shows.
    QCoro::Task<> handleCopyImageFromPreview(QJsonObject request);
    QCoro::Task<> handleSaveImageAsFromPreview(QJsonObject request);

Q_SIGNALS:
    void encodingChanged();
    void encodingProgressChanged();
    void activeTagListChanged();
    /// The composer's views rebuild (picked media, encoding).
    void updated();
    /// The editor should take the focus.
    void focusRequested();
    /// A note was written and shown (tests and the page's scroll).
    void noteCreated(const QString& uniqueId);

private:
    struct Sent;
    [[nodiscard]] bool online() const;
    [[nodiscard]] std::optional<QByteArray> vaultKey() const;
    [[nodiscard]] EventBus& bus() const;
    [[nodiscard]] QString userId() const;
    [[nodiscard]] QString homeFolder(const QString& kind) const;
    [[nodiscard]] std::optional<qint64> selectedCreateTime() const;
    [[nodiscard]] UploadManager& uploads() const;
    void applyListStatus(ContentBean& note) const;
    void showCreated(ContentBean& note);
    /// False (with the failure toast) when the store refused the row.
    [[nodiscard]] bool storeRow(const ContentBean& note);
    /// Writes a send's outcome back unless the row was edited meanwhile; false when it was.
    bool storeOutcome(const ContentBean& note, std::optional<qint64> sentUpdateTime);
    /// Shows the note with the upload state its row holds.
    void showStoredState(ContentBean& note);
    /// Shows the note's upload state wherever the note is shown, without writing it.
    void showStatus(ContentBean& note);
    void queueUpload(ContentBean& note, Media& medium, const QString& kind);
    QCoro::Task<bool> trySendOversizedTextAsTxt(const MediaSnapshot& snapshot);
    QCoro::Task<> postBlock(ContentBean note, UploadBlock block, MediaList uploaded, bool fileNote);
    [[nodiscard]] std::optional<QString> saveInputTextToTxt(const QString& text) const;
    void checkAndTriggerAutoSummary(const ContentBean& note);
    QCoro::Task<std::optional<QByteArray>> imageBytes(QString path, QString url, QString imageId);
    void setEncoding(bool on);
    void setEncodingProgress(double value);
    QCoro::Task<> encodePcmAndSend(QString path);
    void releaseQueueHolds(const QString& taskId = {});

    ContentBottomDeps _deps;
    ContentBottomOptions _options;
    std::function<editor::MediaHosts()> _mediaHosts;
    std::unique_ptr<editor::RichDocument> _document;
    std::unique_ptr<ComposerInputCache> _cache;
    QPointer<editor::CustomQuillController> _editor;
    SmartMediaController* _media = nullptr;
    QList<EmojiModel> _emojis;
    QList<TagList> _activeTagList;
    QList<ContentBean> _activeNoteList;
    bool _videoPicked = false;
    QString _videoPath;
    bool _encoding = false;
    double _encodingProgress = 0;
    bool _encodingCancelled = false;
    QList<QPair<QString, EventBus::ListenerId>> _listeners;
    /// Request ids of the other windows' sends already handled (one send, one note).
    QSet<QString> _handledRequests;
    /// Queued uploads (task id → note) whose notes the offline re-send leaves to the queue's
    /// poster until the upload ends.
    QHash<QString, QString> _queueHeld;
    QMetaObject::Connection _queueWatch;
};

}  // namespace vorlen::notes
