#pragma once

#include <QString>

#include "models/media.h"

namespace vorlen::editor {

/// What a detail view does beyond play and pause with the window's player: start at a second,
/// resume, seek and speed. The window's player implements it beside `AudioPlayback`.
class AudioTransport {
public:
    virtual ~AudioTransport() = default;
    /// Plays `address` under `audioId` from `startSeconds`.
    virtual void playFrom(const QString& audioId, const QString& type, const Media& media,
                          const QString& address, qint64 startSeconds) = 0;
    /// Resumes a paused sound.
    virtual void resumePlayback() = 0;
    /// Moves the current sound to `seconds`; a paused sound stays paused there.
    virtual void seekTo(qint64 seconds) = 0;
    /// The speed of the current sound and of every later one.
    virtual void setRate(double rate) = 0;
    [[nodiscard]] virtual double rate() const = 0;
};

}  // namespace vorlen::editor
