/*
 * Holds the playback state of audios as plain values: readers get copies, and changes go through
 * the registry, which stores a modified copy and broadcasts it by stateStream. The current id is
 * kept apart from the records, so a record can exist without being the current one.
 */
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

#include "models/content_bean.h"
#include "transfer/transfer_task.h"

namespace vorlen {

// The values index the name table in AudioPlayInfo::toString(), so a new state needs a name at the
// same position there.
enum class AudioPlayState { stopped, loading, playing, paused };

/// The playback record of one audio; changed only by copying.
struct AudioPlayInfo {
    QString audioId;
    // Given when the record is made; copyWith() carries it over unchanged.
    std::optional<ContentBean> owner;
    AudioPlayState playState = AudioPlayState::stopped;
    qint64 currentProgress = 0;  // whole seconds
    qint64 totalDuration = 0;    // whole seconds; 0 while unknown
    std::optional<double> downloadProgress;
    std::optional<DownloadStatus> downloadStatus;

    // Filled by position, as in {AudioPlayState::stopped, 0}, so reordering the fields would
    // silently change what the callers set.
    struct Changes {
        std::optional<AudioPlayState> playState;
        std::optional<qint64> currentProgress;
        std::optional<qint64> totalDuration;
        std::optional<double> downloadProgress;
        std::optional<DownloadStatus> downloadStatus;
    };
    [[nodiscard]] AudioPlayInfo copyWith(const Changes& c) const;
    [[nodiscard]] QString toString() const;
};

/// The window's playback registry: one record per audio id, every stored record broadcast.
class AudioPlayManager final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] std::optional<AudioPlayInfo> getAudioInfo(const QString& audioId) const;
    [[nodiscard]] AudioPlayState getAudioPlayState(const QString& audioId) const;
    [[nodiscard]] bool isAudioPlaying(const QString& audioId) const;
    [[nodiscard]] std::optional<QString> currentAudioId() const { return _current; }

    void setAudioLoading(const QString& audioId, const std::optional<ContentBean>& owner);
    void setAudioPlaying(const QString& audioId, const std::optional<ContentBean>& owner,
                         qint64 totalSeconds);
    void setAudioPaused(const QString& audioId);
    void setAudioStopped(const QString& audioId);
    void updatePlayProgress(const QString& audioId, qint64 seconds);
    void updateAudioInfo(const AudioPlayInfo& info);
    void removeAudioInfo(const QString& audioId);

Q_SIGNALS:
    // Carries the whole record because a stopped one is removed from the registry right after the
    // signal.
    void stateStream(const vorlen::AudioPlayInfo& info);

private:
    QHash<QString, AudioPlayInfo> _records;
    // Still set while its audio is paused, which is why isAudioPlaying() checks the state as well.
    std::optional<QString> _current;
};

}  // namespace vorlen
