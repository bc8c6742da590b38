#pragma once

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

#include "models/content_bean.h"
#include "models/realtime_show_model.h"
#include "models/record_scene_model.h"
#include "voice/speech_protocol.h"

namespace vorlen {

/// What a finished recording hands to the save flow.
struct FinishedRecording {
    QString noteId;
    QString fileId;
    QString mp3Path;  // empty when the encoder gave none
    QString pcmPath;
    std::chrono::milliseconds duration{0};
    QList<RealtimeShowModel> transcript;
    QString text;  // the sentences, one a line
    std::optional<VoiceTaskModel> task;
    std::optional<RecordSceneModel> scene;
    bool offline = false;
};

/// The owner of a recording: the floating-window manager, the recording page and the save flow.
class RecordingHost {
public:
    virtual ~RecordingHost() = default;
    /// Saves the recording as a note (viewpoint choice, local save, upload); the saved note or
    /// none.
    virtual QCoro::Task<std::optional<ContentBean>> finish(FinishedRecording recording) = 0;
    /// Ends the recording's window and removes its controller shortly after.
    virtual void destroyRecording() = 0;
    /// Closes the recording page.
    virtual void closeRecordingPage() = 0;
};

}  // namespace vorlen
