#pragma once

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

#include "app/notes_page_wiring.h"
#include "controls/media/ui/media_player.h"
#include "platform/audio_player.h"

namespace vorlen {
class AudioPlayManager;
class AudioStateDispatch;
class PlayerUtil;
class WindowHub;
class WindowHubWindowService;

namespace controls {
class ImagePreviewWindowManager;
class MediaImageSource;
class VideoPreviewHost;
}  // namespace controls
namespace notes {
class FfmpegFrameExtractor;
}

/// The media blocks of the signed-in window's cards: pictures signed and fetched from the object
/// storage, the video page over the main window and the one image preview window over the
/// window hub, and the first frames of picked videos. It outlives the shell it serves (each page's blocks are
/// the page's own).
class NotesPageMedia final {
public:
    struct Deps {
        WindowHub* hub = nullptr;
        /// The host's "getScreenSize" answer (an empty size when it gives none).
        std::function<QSizeF()> screenSize;
        /// Where pictures are kept across runs (none when empty).
        QString pictureFolder;
        /// The window's sound output (the system's in the program); without one nothing plays.
        AudioPlayerFactory audioPlayer;
        /// The video pages' player (libmpv's in the program when empty).
        controls::MediaPlayerFactory videoPlayer;
    };

    explicit NotesPageMedia(Deps deps);
    ~NotesPageMedia();

    /// The notes page's extras with the card media blocks of `shell`'s window.
    [[nodiscard]] NotesPageExtras extras(AppShell& shell);

    /// The preview windows' manager; none without a window hub (pictures then open nothing).
    [[nodiscard]] controls::ImagePreviewWindowManager* previewManager() const { return _preview.get(); }
    [[nodiscard]] controls::MediaImageSource& images() const { return *_images; }
    /// The window's one player, made with the first page that plays; none without a sound output.
    [[nodiscard]] PlayerUtil* player(AppShell& shell);
    /// The player's records by audio id, for the voice bodies and play bars; none without a player.
    [[nodiscard]] AudioStateDispatch* playback(AppShell& shell);

private:
    [[nodiscard]] std::unique_ptr<notes::ui::CardMediaBlocks> blocksFor(AppShell& shell,
                                                                        const CardMediaPageHosts& page);
    /// The video page over `shell`'s main window, made once.
    controls::VideoPreviewHost* videoHost(AppShell& shell);

    Deps _deps;
    std::unique_ptr<controls::MediaImageSource> _images;
    std::unique_ptr<WindowHubWindowService> _windows;
    std::unique_ptr<controls::ImagePreviewWindowManager> _preview;
    std::unique_ptr<controls::VideoPreviewHost> _video;
    std::unique_ptr<notes::FfmpegFrameExtractor> _frames;
    std::unique_ptr<AudioPlayManager> _registry;
    std::unique_ptr<PlayerUtil> _player;
    std::unique_ptr<AudioStateDispatch> _playback;
};

}  // namespace vorlen
