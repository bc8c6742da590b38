#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "app/notes_page_wiring.h"

namespace vorlen {
class AppSession;
class AppShell;
class SafetyBoxServices;
class VoiceThesaurusLogic;

namespace editor {
class AudioPlayback;
}

/// What the settings and recycle pages take from features wired elsewhere; every field may stay
/// empty.
struct SettingsExtras {
    /// A recording is in progress: sign-out is refused meanwhile.
    std::function<bool()> recordingActive;
    /// Closes an open long-note window after a sign-out.
    std::function<void()> closeLongNotes;
    /// The safety box's pages in the settings navigator.
    SafetyBoxServices* safetyBox = nullptr;
    /// The window's shared audio player (the voice rows of the recycle page).
    std::function<editor::AudioPlayback*()> audio;
    /// The notes page's media blocks, for the voice bodies of the recycle page's voice rows.
    std::function<std::unique_ptr<notes::ui::CardMediaBlocks>(const CardMediaPageHosts& page)> mediaBlocks;
};

/// The window's one hot-word list: the registered one, or a new one registered and loading.
VoiceThesaurusLogic& hotWordsOf(AppSession& session);

/// Installs the settings main page (the rail's settings entry) and the archive and recycle-bin
/// page. Call before the shell starts.
void installSettingsPages(AppShell& shell, SettingsExtras extras);

}  // namespace vorlen
