#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <optional>

#include "foundation/enums.h"
#include "models/content_bean.h"
#include "notes/note_list_host.h"
#include "notes/operations/note_action_ports.h"

namespace vorlen {
class Clock;
class DioManager;
class UploadManager;
}  // namespace vorlen

namespace vorlen::notes {

class BatchOperations;

/// What the note operations of one list use.
struct ContentListDeps {
    /// The page the operations act on; required.
    NoteListHost* host = nullptr;
    /// The API client of the window (the shared one when unset).
    DioManager* api = nullptr;
    /// The upload tasks of local notes (the shared manager when unset).
    UploadManager* uploads = nullptr;
    NoteActionPorts* actions = nullptr;
    SafetyBoxPort* safetyBox = nullptr;
    ImagePreviewPort* imagePreview = nullptr;
    /// The safety-box key while the box hands it over (the held key by default).
    std::function<std::optional<QByteArray>()> vaultKey;
    /// Time and timers (the process clock when unset).
    Clock* clock = nullptr;
    /// The connection state (the connectivity manager's flag by default).
    std::function<bool()> online;
    /// True when the home list is sorted by update time.
    std::function<bool()> updateTimeSorting;
    /// The number of open dialogs of the window.
    std::function<int()> openDialogs;
    /// Signs an object-storage path for download (none: attachments are not saved, and a
    /// right-clicked picture found neither on disk nor in the file cache is not fetched).
    std::function<QCoro::Task<std::optional<QString>>(QString path)> signUrl;
    /// Turns a stored voice recording into text (file id, storage path, length in seconds):
    /// none when it failed or timed out. Unset: "tranText" ends as a failed transcription.
    std::function<QCoro::Task<std::optional<QString>>(QString fileId, QString path,
                                                      std::optional<qint64> lengthSeconds)>
        transcribe;
    /// Delay before an encryption change is applied, in ms.
    int encryptDelayMs = 100;
};

/// Named arguments of `contentOperation`.
struct OperationArgs {
    std::optional<CopyType> isCopyType;
    std::optional<int> rightClickResIndex;
};

/// The note operations of one list: the menu dispatch, favourite, to-do and delete, archive,
/// pinning, encryption and safety-box moves, checklist ticks, copying and the batch selection.
class ContentListController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool batchMode READ batchMode WRITE setBatchMode NOTIFY batchModeChanged)
    Q_PROPERTY(bool globalEditing READ globalEditing WRITE setGlobalEditing NOTIFY globalEditingChanged)

public:
    static inline const QString kNoteTable = QStringLiteral("TABLE_NOTE_LIST");

    explicit ContentListController(ContentListDeps deps, QObject* parent = nullptr);

    [[nodiscard]] NoteListHost& host() const { return *_deps.host; }
    [[nodiscard]] bool batchMode() const { return _batchMode; }
    void setBatchMode(bool on);
    [[nodiscard]] bool globalEditing() const { return _globalEditing; }
    void setGlobalEditing(bool on);
    [[nodiscard]] const QStringList& batchSelectedIds() const { return _batchSelectedIds; }
    QStringList& batchSelectedIds() { return _batchSelectedIds; }
    [[nodiscard]] const QString& selectText() const { return _selectText; }
    void setSelectText(const QString& text) { _selectText = text; }
    [[nodiscard]] bool online() const;
    /// The batch requests used by the single-note archive (not owned).
    void setBatchOperations(BatchOperations* batch) { _batch = batch; }

    // ---- dispatch ----
    /// Runs the menu action `value` on the note; returns the running handler (already started).
    QCoro::Task<> contentOperation(ContentBean note, QString value, OperationArgs args = {});

    // ---- favourite, to-do, delete ----
    /// `op` is "favor", "todo", "delete" or "toBottom"; -1 leaves a flag as it is.
    QCoro::Task<> noteOperation(ContentBean note, QString op, qint64 isCollect = -1, qint64 isTodo = -1,
                                qint64 status = -1);
    QCoro::Task<> deleteNote(ContentBean note, qint64 isCollect, qint64 isTodo, qint64 status, QString op);
    void handleStatusAndTodo(qint64 status, qint64 isTodo, const ContentBean& note);
    void removeItemAndRefresh(const ContentBean& note);
    void refreshContentList(const ContentBean& note, UploadStatusType status);
    /// The answer of an archive change of one note.
    void archiveCallback(ContentBean note, bool archive, bool ok);

    // ---- encryption and the safety box ----
    QCoro::Task<> encryptNote(ContentBean note, int mode);
    QCoro::Task<> requestToggleNoteEncryption(ContentBean note, int mode);
    QCoro::Task<> handleSafetyBox(ContentBean note, bool moveIn);

    // ---- append records and AI image results ----
    QCoro::Task<> aiIdentifyImage(ContentBean note, std::optional<int> index, QString event);
    /// Makes, stores, shows and posts one append record of `parent` from the operations.
    QCoro::Task<> addAppendNote(ContentBean parent, QJsonArray operations);

    // ---- speech to text ----
    /// Transcribes a voice note's recording: the card shows it converting, then the text (stored,
    /// shown and sent) or the failure; the note's current content is sent in both cases.
    QCoro::Task<> audioAsr(ContentBean note);
    /// A conversion of the note (by unique id) is on its way; the card shows it over any reload.
    [[nodiscard]] bool transcribing(const QString& uniqueId) const {
        return _transcribing.contains(uniqueId);
    }

    // ---- starting an edit ----
    /// Opens the note's edit: the long-note window for a long note, the long-note dialog for
    /// text that would not fit inline, else the inline edit panel in place of the card.
    QCoro::Task<> editContent(ContentBean note);

    // ---- taking an edit's result back ----
    /// Puts a note changed outside the list in place of its listed copy and ends the inline edit.
    void updateConetent(ContentBean note);
    void cancelEdit(ContentBean note);
    void editContentSave(ContentBean note, const ContentBean& edited);

    // ---- checklist ticks and copy ----
    /// The first index >= start whose operation carries a checklist attribute.
    [[nodiscard]] static std::optional<int> findClosestListAttributeIndex(const ContentList& ops, int start);
    /// The operations after ticking the line at `index` to `value`; none when nothing changes.
    [[nodiscard]] static std::optional<ContentList> tickedContent(const ContentList& ops, int index,
                                                                  const QString& value);
    void checkedChange(int index, const QString& value, ContentBean note);
    QCoro::Task<> uploadContentText(ContentBean note);
    QCoro::Task<> copyOperation(ContentBean note, std::optional<CopyType> type);
    /// Starts loading the bytes of a right-clicked picture for "copy" and "downOther": the file
    /// at `path`, else the file cache's copy of `fileId`, else the stored object (kept in the
    /// user's "image" folder and the cache). A later call supersedes it at once; the returned
    /// task completes when this load has finished.
    QCoro::Task<> imageCopy(QString path, QString fileId);
    /// Waits for the pending picture load, if any; true when picture bytes are ready.
    QCoro::Task<bool> waitForImageCopy();
    /// The load of the picture last prepared (none before the first right-click).
    [[nodiscard]] std::optional<QFuture<void>> copyImageLoading() const { return _copyImageLoading; }
    [[nodiscard]] const QByteArray& copyImageBytes() const { return _copyImageBytes; }
    /// Saves the note's picture (`imageBytes`, the shown one) or first attachment into a folder
    /// the user picks, under the safe base name of its stored path.
    QCoro::Task<> downloadFile(ContentBean note, QString fileId, QByteArray imageBytes);
    [[nodiscard]] const QStringList& savingNoteIds() const { return _savingNoteIds; }
    [[nodiscard]] const QString& copyImageFileId() const { return _copyImageFileId; }

Q_SIGNALS:
    void batchModeChanged(bool on);
    void globalEditingChanged(bool on);
    /// The row under the note's unique id rebuilds.
    void rowUpdated(const QString& uniqueId);

private:
    /// The host's copy of the note when it is shown, else the note itself.
    [[nodiscard]] ContentBean hostCopy(const ContentBean& note) const;
    void writeRow(ContentBean note);
    /// Puts the note in place of its shown copy when it is shown.
    void replaceShown(const ContentBean& note);
    /// Reads the note again with its append records and puts it in place of the shown copy.
    void refreshShownCopy(const ContentBean& note);
    /// An answer after an await: `columns` of `note` over its row, only while the row holds the
    /// sent update time and text; the list then shows the stored row (of the parent for a record).
    void settleRow(const ContentBean& note, std::optional<qint64> sentUpdateTime,
                   std::initializer_list<const char*> columns);
    void deleteRow(const ContentBean& note);
    [[nodiscard]] bool safetyBoxFlag() const;
    void storeSafetyBoxFlag();
    [[nodiscard]] DioManager* api() const;
    [[nodiscard]] Clock& clock() const;
    [[nodiscard]] qint64 nowSeconds() const;
    /// The bytes of a picture to copy, from the first place that has them (empty when none).
    QCoro::Task<QByteArray> loadCopyImage(QString path, QString fileId);
    /// Keeps fetched picture bytes in the user's "image" folder and records them in the cache.
    void keepFetchedImage(const QString& path, const QString& fileId, const QByteArray& bytes);

    ContentListDeps _deps;
    BatchOperations* _batch = nullptr;
    bool _batchMode = false;
    bool _globalEditing = false;
    QStringList _batchSelectedIds;
    QString _selectText;
    QStringList _savingNoteIds;
    QSet<QString> _transcribing;
    QString _copyImageFileId;
    QByteArray _copyImageBytes;
    int _copyImageGeneration = 0;
    std::optional<QFuture<void>> _copyImageLoading;
};

}  // namespace vorlen::notes
