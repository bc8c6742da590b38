#pragma once

namespace vorlen {
class AppSession;
class AssistantHosts;
struct NotesPageExtras;
namespace left_panel {
struct PanelWidths;
}
namespace notes {
class SearchHelper;
namespace ui {
class ContentPage;
struct NoteListViewDeps;
}  // namespace ui
}  // namespace notes

/// The assistant's panel at the notes page's right edge, with what its views use of the page.
void attachAssistantPanel(AppSession& session, AssistantHosts& hosts, notes::ui::ContentPage& page,
                          left_panel::PanelWidths& widths, notes::SearchHelper* search,
                          const notes::ui::NoteListViewDeps& list, const NotesPageExtras& extras);

}  // namespace vorlen
