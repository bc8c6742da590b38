#pragma once

#include "foundation/remote_log/point_action_type.h"
#include "models/content_bean.h"

#include <QUrl>

#include <functional>

namespace vorlen {
class DownloadManager;
class UploadManager;
}  // namespace vorlen

namespace vorlen::editor {
class VideoPlayerHost;
}

namespace vorlen::platform {
class SystemFileOpener;
}

namespace vorlen::controls {

class AiParseTracker;
class MediaImageSource;

/// What the media blocks of a window use; filled by the page that hosts them. Empty entries
/// mean the action is not offered (no tracker: no AI state is followed).
struct MediaBlockDeps {
    UploadManager* uploads = nullptr;
    DownloadManager* downloads = nullptr;
    MediaImageSource* images = nullptr;
    AiParseTracker* aiParse = nullptr;
    /// The main window's video page.
    editor::VideoPlayerHost* videoPlayer = nullptr;
    /// The window's file opener (the platform's own when null).
    platform::SystemFileOpener* opener = nullptr;
    /// Whether the AI transcription controls are offered (the client configuration's switch).
    std::function<bool()> showAiAVParse;
    /// The notes page's play action: starts or pauses the note's audio for that many seconds.
    std::function<void(const ContentBean& note, qint64 seconds)> playVoice;
    /// Tracking points; the usage-point sender when empty.
    std::function<void(PointActionType)> sendPoint;
    /// The system's handler of web addresses (only http and https reach it).
    std::function<void(const QUrl&)> openUrl;

    [[nodiscard]] bool aiOffered() const { return showAiAVParse && showAiAVParse(); }
    void point(PointActionType type) const;
    /// Opens `url` when it is http or https; false otherwise.
    bool openWebAddress(const QString& url) const;
};

}  // namespace vorlen::controls
