#pragma once

namespace vorlen {
class AppSession;

namespace notes {
class ContentController;
class ContentListController;
struct ContentBottomDeps;
namespace ui {
class ContentPage;
struct NoteListViewDeps;
}  // namespace ui
}  // namespace notes

/// The home composer's automatic summaries and their first-time guide.
void attachComposerTasks(AppSession& session, notes::ContentBottomDeps& composer);
/// Joins the window's trackers of AI work and its note context to the notes page: the cards'
/// image-text rows, the page's list for the trackers' refreshes and the note context's folder
/// and main page.
void attachNoteTasks(AppSession& session, notes::ContentController& controller,
                     notes::ContentListController* list, notes::ui::NoteListViewDeps& listDeps);
/// The built page: its list repaints on each image-text task change; the trackers let go of
/// the page when it goes.
void wireNoteTasks(AppSession& session, notes::ui::ContentPage& page);

}  // namespace vorlen
