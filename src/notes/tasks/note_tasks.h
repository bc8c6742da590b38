#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "models/content_bean.h"
#include "notes/tasks/ai_parse_manager.h"
#include "notes/tasks/ai_summary_manager.h"
#include "notes/tasks/auto_summary_task_helper.h"
#include "notes/tasks/detail_page_sync_manager.h"
#include "notes/tasks/summary_progress.h"
#include "notes/utils/note_context_manager.h"

namespace vorlen {
class Clock;
class DioManager;
class KeyValueStore;
class SocketManagerUtil;
}  // namespace vorlen

namespace vorlen::notes {

/// What the window's trackers are built over.
struct NoteTasksDeps {
    KeyValueStore* store = nullptr;
    Clock* clock = nullptr;
    DioManager* api = nullptr;
    SocketManagerUtil* socket = nullptr;
    /// The user's automatic-summary switch.
    std::function<bool()> autoSummaryEnabled;
};

/// The window's trackers of server-side AI work and its note context, alive as long as the
/// window's session. The notes page tells them where its list is (`setNotesPage`).
class NoteTasks final {
public:
    explicit NoteTasks(NoteTasksDeps deps);
    ~NoteTasks();

    /// The notes page's refresh of a changed note (stores it and shows it), or nothing when the
    /// page goes.
    void setShowNote(std::function<void(const ContentBean&)> show) { _showNote = std::move(show); }
    /// The list's send of a note whose text grew (the background text extraction's result).
    void setSendEdit(std::function<void(const ContentBean&)> send) { _sendEdit = std::move(send); }
    /// The note detail's opener of a transcribed attachment.
    void setOpenDetail(std::function<void(const ContentBean&)> open) { _openDetail = std::move(open); }
    /// Opens `note` in the detail dialog over the notes page (nothing while no page shows).
    void openDetail(const ContentBean& note) const {
        if (_openDetail) {
            _openDetail(note);
        }
    }
    /// Where the note context reads the window's pages.
    void setContextSources(NoteContextSources sources);

    [[nodiscard]] SummaryProgressStore& progress() { return *_progress; }
    [[nodiscard]] AiSummaryManager& summaries() { return *_summaries; }
    [[nodiscard]] AiParseManager& parses() { return *_parses; }
    [[nodiscard]] AutoSummaryTaskHelper& autoSummaries() { return *_autoSummaries; }
    [[nodiscard]] DetailPageSyncManager& detailPages() { return *_detailPages; }
    [[nodiscard]] NoteContextManager& context() { return *_context; }

private:
    std::function<void(const ContentBean&)> _showNote;
    std::function<void(const ContentBean&)> _sendEdit;
    std::function<void(const ContentBean&)> _openDetail;
    std::unique_ptr<SummaryProgressStore> _progress;
    std::unique_ptr<AiSummaryManager> _summaries;
    std::unique_ptr<AiParseManager> _parses;
    std::unique_ptr<AutoSummaryTaskHelper> _autoSummaries;
    std::unique_ptr<DetailPageSyncManager> _detailPages;
    std::unique_ptr<NoteContextManager> _context;
};

}  // namespace vorlen::notes
