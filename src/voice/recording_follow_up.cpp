/*
 * Starts the work that follows a recording without waiting for its outcome, turning stored JSON
 * into models before the saver gets it.
 */
#include "voice/recording_follow_up.h"

#include <QJsonArray>

#include "notes/tasks/note_tasks.h"
#include "voice/recording_note_saver.h"

namespace vorlen {

// Both pointers are borrowed and may be null, in which case the matching call does nothing.
RecordingFollowUp::RecordingFollowUp(RecordingNoteSaver* saver, notes::NoteTasks* tasks)
    : _saver(saver), _tasks(tasks) {}

void RecordingFollowUp::startFileVoiceParse(const ContentBean& note, const Media& first) {
    if (_tasks) {
        (void)_tasks->parses().startTask(note, first);
    }
}

void RecordingFollowUp::startRecordingSummary(const ContentBean& note, const QJsonArray& segments,
                                              const std::optional<QJsonObject>& voiceTask) {
    if (!_saver) {
        return;
    }
    QList<RealtimeShowModel> transcript;
    for (const QJsonValue& v : segments) {
        const ReadResult<RealtimeShowModel> entry = RealtimeShowModel::fromJson(v.toObject());
        // An unreadable segment is skipped, so the summary still gets the others in order; a
        // non-object value is read as an empty object.
        if (entry.ok()) {
            transcript.append(entry.value());
        }
    }
    const std::optional<VoiceTaskModel> task =
        voiceTask ? std::optional<VoiceTaskModel>(VoiceTaskModel::fromJson(*voiceTask)) : std::nullopt;
    (void)_saver->aiSummaryCreate(note, {}, transcript, task);
}

}  // namespace vorlen
