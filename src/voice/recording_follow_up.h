#pragma once

#include <QPointer>

#include "db/offline/offline_data.h"

namespace vorlen {

class RecordingNoteSaver;
namespace notes {
class NoteTasks;
}  // namespace notes

/// What follows a recording that the offline re-sender posted: its summary from the stored
/// transcript and task, or, for a file note, the transcription of its audio.
class RecordingFollowUp final : public db::OfflineFollowUp {
public:
    RecordingFollowUp(RecordingNoteSaver* saver, notes::NoteTasks* tasks);

    void startFileVoiceParse(const ContentBean& note, const Media& first) override;
    void startRecordingSummary(const ContentBean& note, const QJsonArray& segments,
                               const std::optional<QJsonObject>& voiceTask) override;

private:
    QPointer<RecordingNoteSaver> _saver;
    notes::NoteTasks* _tasks;
};

}  // namespace vorlen
