#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "foundation/clock.h"
#include "foundation/event_bus.h"
#include "models/content_bean.h"

namespace vorlen::editor {
class RichDocument;
}

namespace vorlen::notes {

class ContentController;
class SafetyBoxNoteList;
class VideoFrameExtractor;

/// What the inline edit panel uses of the window; a null pointer skips its feature.
struct EditContentDeps {
    /// The notes page controller: the saved note goes back into its list.
    ContentController* mainVM = nullptr;
    SafetyBoxNoteList* safetyBox = nullptr;
    EventBus* bus = nullptr;
    std::function<bool()> online;
    std::function<std::optional<QByteArray>()> vaultKey;
    /// True when the home list is ordered by update time ("updateAppData" follows a save).
    std::function<bool()> orderedByUpdateTime;
    /// The first-frame renderer of an added video; without it a video is refused.
    VideoFrameExtractor* frames = nullptr;
};

struct EditContentOptions {
    /// The panel edits an append record: a save refreshes the parent.
    bool isAppend = false;
    /// With `isAppend`, the dialog holding the panel closes as soon as saving starts.
    bool closeOnSave = false;
    /// Given the saved note (or the parent of a saved append record).
    std::function<void(const ContentBean&)> saveCallback;
};

/// The controller of the inline edit panel: the note's document and media (or its draft), the
/// draft written a second after the last change, and the save road (row first, then the media
/// upload and the edit request).
class EditContentController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxMedia = 18;
    static constexpr int kMaxPasted = 9;
    static constexpr qint64 kDraftDelayMs = 1000;
    static inline const QString kEmpty = QStringLiteral("请输入内容或者添加图片");
    static inline const QString kUpdateFailed = QStringLiteral("更新失败");
    static inline const QString kVaultKeyMissing = QStringLiteral("保险箱密钥未就绪，请稍后重试");
    static inline const QString kFileGone = QStringLiteral("文件不存在，请重新选择：");

    EditContentController(EditContentDeps deps, EditContentOptions options = {}, QObject* parent = nullptr);
    ~EditContentController() override;

    /// Loads the note, or its stored draft (the panel then holds changes at once).
    void initData(const ContentBean& note);

    [[nodiscard]] const ContentBean& pageData() const { return _note; }
    /// The notes page controller while it lives.
    [[nodiscard]] ContentController* mainVM() const { return _pageAlive ? _deps.mainVM : nullptr; }
    [[nodiscard]] editor::RichDocument& document() { return *_document; }
    [[nodiscard]] bool changed() const { return _changed; }
    [[nodiscard]] bool loading() const { return _loading; }
    [[nodiscard]] bool isVideo() const { return _video; }
    [[nodiscard]] bool isVault() const { return _note.isVault.value_or(0) == 1; }
    [[nodiscard]] bool isVoice() const;
    /// The panel's media: uploaded items (action 0, 2 once removed) and added ones (action 1).
    [[nodiscard]] const MediaList& imagesPath() const { return _media; }
    [[nodiscard]] int liveMediaCount() const;
    /// Pictures the picture button may add; a refusal is the reason.
    std::optional<QString> addPictures(const QStringList& paths);
    static inline const QString kVideoPicked = QStringLiteral("已选择视频，请保存者删除视频后再选择");
    /// Picked or dropped pictures, or one video alone: validated first (the first refusal is
    /// shown as a warning and nothing is added), then added and the draft written. Answers the
    /// refusal.
    QCoro::Task<std::optional<QString>> handlePicAndVideo(QStringList paths);
    /// Adds items in order up to the first refused one (18 items, marked ones included, or a
    /// file id already listed); answers how many were added.
    int addMediaList(const MediaList& items);
    /// A picture pasted into the panel (the copy-image event); ignored from the tenth item on.
    bool copyImg(const QString& path);
    /// The close badge of a strip tile: an uploaded item is marked for removal, a local one goes.
    void removeMediaAt(int index);
    /// Writes the draft now (the timer does it a second after the last change).
    void saveNoteDraft();

    /// Builds, stores and sends the edit; false when it was refused before any write.
    QCoro::Task<bool> updateContent();
    void onCancelEdit();
    /// True from the row write of a save until its answer settled the row.
    [[nodiscard]] bool saveInFlight() const { return _inFlight; }
    /// Deletes `controller` now, or once its save in flight has settled (its panel may go first).
    static void releaseWhenSaved(std::unique_ptr<EditContentController> controller);

    /// Joins neighbouring text inserts with equal attributes.
    [[nodiscard]] static QJsonArray mergeOperations(const QJsonArray& ops);
    /// The type of the edited note from its type, the kept media and whether the text is empty.
    [[nodiscard]] static QString chooseType(const QString& type, bool video, int keptMedia, bool textEmpty);

Q_SIGNALS:
    void changedChanged();
    void mediaChanged();
    /// The dialog that holds an append record's panel closes.
    void closeRequested();
    /// The note leaves edit mode: its card is shown again.
    void refreshed(const QString& uniqueId);
    void saveFinished(bool ok);

private:
    [[nodiscard]] bool online() const;
    [[nodiscard]] std::optional<QByteArray> vaultKey() const;
    [[nodiscard]] EventBus& bus() const;
    void setChanged(bool on);
    void scheduleDraft();
    void stopDraft();
    bool writeRow(const ContentBean& note);
    void refreshContentUI();
    void failSave(const MediaList& attachments, std::optional<qint64> sentUpdateTime);
    /// The answer's `columns` of `_note` over its row, only while the row holds the sent edit;
    /// then `_note` becomes the stored row.
    void settleRow(std::optional<qint64> sentUpdateTime, std::initializer_list<const char*> columns);
    void finishSave(bool ok);
    struct MediaValidation {
        std::optional<QString> failure;
        MediaList media;
        bool video = false;
    };
    QCoro::Task<MediaValidation> validateAndCreateMediaList(QStringList paths);

    EditContentDeps _deps;
    // A save in flight may outlive the page that opened it.
    QPointer<QObject> _pageAlive;
    EditContentOptions _options;
    std::unique_ptr<editor::RichDocument> _document;
    ContentBean _note;
    MediaList _media;
    bool _changed = false;
    bool _loading = true;
    bool _video = false;
    bool _closing = false;
    bool _inFlight = false;
    std::optional<Clock::TimerId> _draftTimer;
};

}  // namespace vorlen::notes
