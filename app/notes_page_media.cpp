/*
 * Owns the picture source, preview windows, frame extractor, audio player and video host that the
 * notes page and its editors share. The constructor makes what needs no shell, while audio and
 * video are built on first use, since they need the shell's services or main window. Callers take
 * the bundle from extras(), whose callbacks come back here, so a card and an editor get the same
 * player and video host. Audio builds in a fixed order: registry, then player, then state
 * dispatch.
 */
#include "app/notes_page_media.h"

#include <QMainWindow>

#include "account/user_info_manager.h"
#include "controls/media/image_preview_window_manager.h"
#include "controls/media/media_image_source.h"
#include "controls/media/ui/video_preview_page.h"
#include "foundation/config/app_configure_util.h"
#include "foundation/data_paths.h"
#include "foundation/event_bus.h"
#include "models/current_user_provider.h"
#include "notes/cards/ui/media_card_blocks.h"
#include "notes/composer/ffmpeg_frame_extractor.h"
#include "notes/tasks/note_tasks.h"
#include "notes/ui/card_media_blocks.h"
#include "shell/app_services.h"
#include "shell/app_session.h"
#include "shell/ui/app_shell.h"
#include "shell/window_hub_window_service.h"
#include "voice/audio_play_manager.h"
#include "voice/audio_state_dispatch.h"
#include "voice/player_util.h"
#include "voice/voice_note_actions.h"

namespace vorlen {

NotesPageMedia::NotesPageMedia(Deps deps) : _deps(std::move(deps)) {
    _images = std::make_unique<controls::MediaImageSource>(nullptr, nullptr, _deps.pictureFolder);
    // Without a hub, _windows and _preview stay null, and the hosts handed out later carry a null
    // image preview.
    if (_deps.hub) {
        // With no screen size source the fallback gives a default QSizeF, which Qt treats as
        // invalid (-1 by -1), not as a zero-sized screen.
        std::function<QSizeF()> screen = _deps.screenSize ? _deps.screenSize : [] { return QSizeF(); };
        _windows = std::make_unique<WindowHubWindowService>(*_deps.hub, std::move(screen));
        _preview =
            std::make_unique<controls::ImagePreviewWindowManager>(_windows.get(), &EventBus::instance());
    }
    // Frames go to the signed-in user's folder, asked at each pick (the user may change).
    _frames = std::make_unique<notes::FfmpegFrameExtractor>(
        [] { return DataPaths::mediaRoot(CurrentUserProvider::currentUserId()); });
}

NotesPageMedia::~NotesPageMedia() = default;

// Returns null while no audioPlayer factory is given. Otherwise the first call builds the registry
// and the player, and later calls return that player, still tied to the first shell's downloads.
PlayerUtil* NotesPageMedia::player(AppShell& shell) {
    if (!_player && _deps.audioPlayer) {
        // Made before the player, which takes it by reference.
        _registry = std::make_unique<AudioPlayManager>();
        _player = std::make_unique<PlayerUtil>(_deps.audioPlayer(), *_registry,
                                               &shell.session().services().downloads());
    }
    return _player.get();
}

// The callbacks capture this object and the shell by address, so both must outlive every copy of
// the returned extras.
NotesPageExtras NotesPageMedia::extras(AppShell& shell) {
    NotesPageExtras extras;
    extras.mediaBlocks = [this, &shell](const CardMediaPageHosts& page) { return blocksFor(shell, page); };
    extras.editorMedia = [this, &shell] {
        editor::MediaHosts hosts;
        hosts.imagePreview = _preview.get();
        hosts.videoPlayer = videoHost(shell);
        hosts.audio = player(shell);
        return hosts;
    };
    extras.playback = [this, &shell]() -> AudioStateDispatch* { return playback(shell); };
    extras.editorImages = _images.get();
    extras.videoFrames = _frames.get();
    extras.previewWindowId = [this]() -> std::optional<qint64> {
        return _preview ? _preview->windowId() : std::nullopt;
    };
    // The second argument is ignored, and a failed fetch becomes nullopt, so the caller doesn't
    // see the error.
    extras.fetchImage = [this](QString url, QString) -> QCoro::Task<std::optional<QByteArray>> {
        // The captured pointer is used only here, before the first wait; after it the coroutine
        // touches just its own locals.
        QCoro::Task<Result<QByteArray>> fetching = _images->fetchBytes(std::move(url));
        const Result<QByteArray> bytes = co_await std::move(fetching);
        if (!bytes.ok()) {
            co_return std::nullopt;
        }
        co_return bytes.value();
    };
    return extras;
}

AudioStateDispatch* NotesPageMedia::playback(AppShell& shell) {
    // Calling player() first is what creates _registry, dereferenced below; with no audio player
    // the result stays null.
    if (player(shell) && !_playback) {
        _playback = std::make_unique<AudioStateDispatch>(*_registry);
    }
    return _playback.get();
}

controls::VideoPreviewHost* NotesPageMedia::videoHost(AppShell& shell) {
    if (!_video) {
        // Videos play over the main window, which lives as long as the shell.
        controls::VideoPreviewDeps deps;
        deps.player = _deps.videoPlayer;
        _video = std::make_unique<controls::VideoPreviewHost>(shell.homeWindow(), std::move(deps));
    }
    return _video.get();
}

std::unique_ptr<notes::ui::CardMediaBlocks> NotesPageMedia::blocksFor(AppShell& shell,
                                                                      const CardMediaPageHosts& page) {
    AppServices& services = shell.session().services();
    controls::MediaBlockDeps media;
    media.uploads = &services.uploads();
    media.downloads = &services.downloads();
    media.images = _images.get();
    media.videoPlayer = videoHost(shell);
    media.showAiAVParse = [] { return AppConfigureUtil::instance().isShowAiAVParseFun(); };
    media.aiParse = &shell.session().noteTasks().parses();
    media.playVoice = page.playVoice;
    voice::ui::VoiceBodyDeps voiceBody;
    voiceBody.playback = playback(shell);
    // A copy, taken once media is fully filled in; the original is moved into the card blocks at
    // the end.
    voiceBody.media = media;
    notes::NoteTasks* tasks = &shell.session().noteTasks();
    voiceBody.openDetail = [tasks](const ContentBean& note) { tasks->openDetail(note); };
    VoiceNoteActionsDeps actions;
    actions.tasks = tasks;
    actions.refresh = page.refreshNote;
    actions.client = &services.apiClient();
    controls::NoteImageGrid::Hosts grid;
    grid.preview = _preview.get();
    // A plain pointer to the page's own object, which must outlive the blocks.
    grid.page = page.previewNotes;
    grid.store = &services.noteStore();
    grid.userId = UserInfoManager::instance().getUserId();
    return notes::cards::makeCardMediaBlocks(std::move(media), std::move(grid), std::move(voiceBody),
                                             std::move(actions));
}

}  // namespace vorlen
