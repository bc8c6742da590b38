#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "notes/composer/composer_ports.h"

namespace vorlen::notes {

/// What one extraction may cost: a file that gives no frame within these is refused.
struct VideoFrameLimits {
    /// Bytes read to recognise the container and its streams.
    qint64 probeBytes = 8LL * 1024 * 1024;
    /// Packets and packet bytes read before the first picture.
    int maxPackets = 2000;
    qint64 maxPacketBytes = 128LL * 1024 * 1024;
    /// The largest picture decoded, in pixels (8K is about 33 million).
    qint64 maxPixels = 40LL * 1000 * 1000;
    /// Wall time of the reading, in milliseconds.
    int timeoutMs = 20000;
};

/// The first frame of a picked video as a JPEG under the user's data folder, decoded with
/// FFmpeg on the thread pool (the coroutine resumes on the caller's thread). FFmpeg is opened
/// with the first video rather than linked, so the program neither starts with it nor keeps
/// it mapped while idle.
class FfmpegFrameExtractor final : public VideoFrameExtractor {
public:
    using Limits = VideoFrameLimits;
    /// The longer side of the written frame.
    static constexpr int kFrameSide = 300;

    /// `dataFolder` gives the signed-in user's data folder; `folder` names a folder below it.
    explicit FfmpegFrameExtractor(std::function<QString()> dataFolder, Limits limits = {});

    /// The path of "<ms>.video_thumb.jpg" (a suffix when that name is taken) in the folder,
    /// a failure says why the video gives no frame. The video itself is not copied: the upload
    /// keeps its copy under the media id, as two videos may share a file name.
    QCoro::Task<Result<QString>> extractFirstFrame(QString videoPath, QString folder) override;

    /// The first frame, fitted into `side` × `side`, as a JPEG at `target` (its folder is made);
    /// the path written, or why the video gives no frame.
    QCoro::Task<Result<QString>> extractFrameTo(QString videoPath, QString target, int side = 500);

    /// Whether FFmpeg's libraries can be opened on this machine.
    [[nodiscard]] static bool available();
    /// The play time of an audio or video file in milliseconds, from its container (on the
    /// calling thread, at most `timeoutMs`); none when it cannot be read.
    [[nodiscard]] static std::optional<qint64> probeDurationMs(const QString& path, int timeoutMs = 10000);

private:
    std::function<QString()> _dataFolder;
    Limits _limits;
};

}  // namespace vorlen::notes
