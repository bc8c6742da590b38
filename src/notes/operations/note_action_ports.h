#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "foundation/result.h"
#include "models/content_bean.h"

namespace vorlen::notes {

/// What a menu action carries besides the note.
struct ActionArgs {
    /// Index of the right-clicked image (the two AI image actions).
    std::optional<int> imageIndex;
    /// Operations to add to the note ("addTextToNote").
    QJsonArray operations;
};

/// What the user chose in the image preview with text extraction.
struct AiImageResult {
    /// "add" (into the note itself) or "append" (a new append record).
    QString kind;
    QJsonArray operations;
};

/// The image preview with text extraction (the two AI image actions).
class ImagePreviewPort {
public:
    virtual ~ImagePreviewPort() = default;
    /// Opens the preview on the note's images; none when it closed without a choice.
    virtual QCoro::Task<std::optional<AiImageResult>> showOcrPreview(ContentBean note, int startIndex,
                                                                     bool openAtOnce, QString event) = 0;
};

/// The note actions whose handlers belong to other parts of the window (sharing, export, the
/// detail dialog, themes, the append dialog, the folder picker, pinning, speech to text, the AI
/// image preview, the inline edit). The list controller decides whether an action may run; the
/// port carries it out.
class NoteActionPorts {
public:
    virtual ~NoteActionPorts() = default;
    /// Runs the action `value` ("share", "exportPdf", "moveToFolder", ...) on the note. Answers
    /// true when it changed something ("moveToFolder": the note was moved).
    virtual QCoro::Task<bool> run(QString value, ContentBean note, ActionArgs args) = 0;
};

/// The folder picker of a batch move: it performs the move; true when the notes were moved.
class BatchFolderPicker {
public:
    virtual ~BatchFolderPicker() = default;
    virtual QCoro::Task<bool> showForBatch(QList<ContentBean> notes) = 0;
};

/// The password step of the safety box.
enum class PwdType { checkPwd, newPwd };

/// What the note operations use of the safety box.
class SafetyBoxPort {
public:
    virtual ~SafetyBoxPort() = default;
    /// Asks the server whether the user has opened the safety box; false on a failed request.
    virtual QCoro::Task<bool> isOpenedSafetyBox() = 0;
    /// Shows the password page; true when the user completed it.
    virtual QCoro::Task<bool> showPasswordPage(PwdType type) = 0;
    /// The safety-box page is open: it reloads its list after a note moved in.
    virtual void pullNoteList() = 0;
    /// The safety-box page takes a note that moved out off its list.
    virtual void onMoveOut(const ContentBean& note) = 0;
};

/// The kind of media the composer picked from a drop.
enum class PickedMedia { images, video };

/// Turns dropped files into notes: the note list's drop.
class FileNotePort {
public:
    virtual ~FileNotePort() = default;
    /// Turns one file into a file note and sends it (not awaited by the caller).
    virtual void handleFileSelect(const QString& path) = 0;
};

/// What a drop uses of the composer and of the inline edit panel.
class ComposerDropPort : public FileNotePort {
public:
    /// Adds pictures or one video to the picked media; the failure's message is shown.
    virtual Result<PickedMedia> addMediaFiles(const QStringList& paths) = 0;
    /// Marks the picked video and rebuilds the composer.
    virtual void setPickedVideo(const QString& path) = 0;
    virtual void rebuild() = 0;
};

/// The inline edit panel as a drop target.
class EditDropPort {
public:
    virtual ~EditDropPort() = default;
    /// Validates and adds pictures or one video to the edited note.
    virtual void handlePicAndVideo(const QStringList& paths) = 0;
};

}  // namespace vorlen::notes
