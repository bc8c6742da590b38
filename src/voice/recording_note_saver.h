#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <initializer_list>
#include <optional>

#include "db/row_map.h"
#include "models/content_bean.h"
#include "models/media.h"
#include "models/realtime_show_model.h"
#include "voice/recording_host.h"
#include "voice/speech_protocol.h"

namespace vorlen {

namespace notes {
class ContentController;
class NoteTasks;
}  // namespace notes

/// What saving a recording reaches outside the voice feature.
struct RecordingNoteSaverDeps {
    /// The window's AI trackers (summary polling, progress records, file transcription).
    notes::NoteTasks* tasks = nullptr;
    /// The notes page controller when it is registered, else nullptr.
    std::function<notes::ContentController*()> contentController;
    std::function<bool()> online;
    /// The folder count refresh of a note saved into a folder (nothing without it).
    std::function<void(qint64 folderId)> refreshFolderCount;
    /// The key points of the recording as append records (none without it), and their store and
    /// upload once the note is stored and posted.
    std::function<QList<ContentBean>()> appendRecords;
    std::function<void(const QString& parentId, QList<ContentBean> records)> storeAppendRecords;
    std::function<void(QList<ContentBean> records, std::function<void(QStringList)> done)>
        uploadAppendRecords;
    /// The viewpoint choice for a recognised scene; saving waits until it has closed.
    std::function<QCoro::Task<>(RecordSceneModel scene, QString noteId)> chooseViewpoint;
};

/// Turns a finished recording into an audio note: the local note with its audio file, the
/// transcript row, the upload and post, then the summary request (or, for a recording made
/// without a speech task, a file transcription). The caller gets the note once it is stored;
/// the rest follows in the background.
class RecordingNoteSaver final : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kBytesPerSecondEstimate = 4118;
    static constexpr qint64 kSoundType = 2;

    explicit RecordingNoteSaver(RecordingNoteSaverDeps deps, QObject* parent = nullptr);

    /// Saves `recording`; the stored note, or none when nothing could be saved. `saveNoteCall`
    /// is told the note right after it is stored.
    QCoro::Task<std::optional<ContentBean>> save(FinishedRecording recording,
                                                 std::function<void(const ContentBean&)> saveNoteCall = {});

    /// The file kept of a recording: the PCM copy when the MP3 falls short of the expected size
    /// by 20 % or more, else the MP3.
    [[nodiscard]] static QString chooseAudioFile(const QString& mp3Path, const QString& pcmPath,
                                                 qint64 seconds);
    /// The summary request's body (keys in the server's order).
    [[nodiscard]] static QByteArray summaryBody(const ContentBean& note,
                                                const QList<ContentBean>& appendRecords,
                                                const QList<RealtimeShowModel>& transcript,
                                                const std::optional<VoiceTaskModel>& task);
    /// The bold heading of a recording note created at `seconds`.
    [[nodiscard]] static QString heading(qint64 seconds);

    /// Starts the note's summary on the server and follows it; a refusal marks it failed.
    QCoro::Task<> aiSummaryCreate(ContentBean note, QList<ContentBean> appendRecords,
                                  QList<RealtimeShowModel> transcript, std::optional<VoiceTaskModel> task,
                                  std::function<void()> done = {});

Q_SIGNALS:
    /// The note's post and summary request have run (whatever their outcome).
    void settled(const QString& uniqueId);

private:
    QCoro::Task<> uploadInBackground(ContentBean note, Media medium, FinishedRecording recording,
                                     QList<ContentBean> appendRecords);
    QCoro::Task<bool> uploadBlock(ContentBean& note, Media uploaded, bool fileNote);
    void storeRow(ContentBean& note);
    /// The answer's state columns, only over the row as `sentUpdateTime` and its text left it.
    static void settleState(const ContentBean& note, std::optional<qint64> sentUpdateTime,
                            std::initializer_list<const char*> columns);
    /// Columns this saver owns (summary and conversion marks), leaving the note's text alone.
    static void writeColumns(const QString& uniqueId, const db::RowMap& columns);
    void showNew(const ContentBean& note);
    void announce(const ContentBean& note);

    RecordingNoteSaverDeps _deps;
};

}  // namespace vorlen
