#pragma once

// What the notes page and the safety box page give alike to their composer, their list's
// operations, the append records, the inline edit panel and the share dialogs; each page adds
// its own fields (the box its sealing, the notes page its detail and book links).

#include <functional>
#include <memory>

#include "notes/composer/append/ui/append_record_entries.h"
#include "notes/composer/content_bottom_controller.h"
#include "notes/composer/inline_edit/ui/inline_edit_host.h"
#include "notes/operations/content_list_controller.h"
#include "sharing/ui/share_action_ports.h"

namespace vorlen {

class AppServices;
class PageControllerRegistry;
struct NotesPageExtras;

namespace controls {
class MediaImageSource;
}

namespace notes {
struct ContentBottomViewDeps;
class ContentController;
class KeyValueStoreAccess;
class NoteListHost;
class PcmMp3Encoder;
class PastedPictureTargets;
namespace ui {
class NoteListView;
}
}  // namespace notes

/// The composer's controller over the window's uploads, the page's key values and encoder, and
/// the extras' video frames and preview window.
notes::ContentBottomDeps pageComposerDeps(notes::ContentController* main,
                                          notes::KeyValueStoreAccess& keyValues, std::function<bool()> online,
                                          notes::PcmMp3Encoder* encoder, AppServices& services,
                                          const NotesPageExtras& extras);

/// The list's operations for `host` over the window's client, uploads and clock; a right-clicked
/// picture and a saved attachment are signed as the cards' pictures are.
notes::ContentListDeps pageListDeps(notes::NoteListHost* host, AppServices& services,
                                    std::function<bool()> online, const NotesPageExtras& extras);

/// The append-record dialog and the file append of a page: `deps` with what the page adds, the
/// page's controller, the pickers, dictation, media and tag input filled in.
std::unique_ptr<notes::AppendRecordEntries> makeAppendRecordEntries(notes::AppendRecordDialogDeps deps,
                                                                    notes::ContentController* main,
                                                                    std::function<bool()> online,
                                                                    notes::KeyValueStoreAccess& keyValues,
                                                                    const NotesPageExtras& extras);

/// What an inline or detail edit of a note offers: the pictures' picker, the storage's pictures,
/// dictation and the tag input over the page's key values.
notes::EditContentArgs pageEditArgs(notes::KeyValueStoreAccess& keyValues, const NotesPageExtras& extras);

/// The inline edit panel over the card of `list` its operations opened for editing, with the
/// extras' media hosts and the page's paste targets.
std::unique_ptr<notes::InlineEditHost> makeInlineEditHost(
    notes::ContentListController& operations, notes::ui::NoteListView& list, notes::EditContentDeps deps,
    notes::EditContentArgs args, const NotesPageExtras& extras, notes::PastedPictureTargets& pastes);

/// What the share dialogs use of the window: its store, client and configuration, the user's
/// name and the storage's pictures of the notes.
sharing::ShareServices windowShareServices(AppServices& services, controls::MediaImageSource* images);

/// What every page's composer bar asks alike: the signed-in user, the system's pickers and which
/// main page shows (dropped files are taken only on the composer's own page).
void givePagePickers(notes::ContentBottomViewDeps& deps, PageControllerRegistry& registry);

}  // namespace vorlen
