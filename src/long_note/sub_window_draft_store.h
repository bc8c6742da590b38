#pragma once

#include "controls/media/note_draft_store.h"

namespace vorlen::editor {
class WindowCallSender;
}

namespace vorlen::long_note {

/// The long-note window's drafts: it never reads or deletes them, and its writes go to the main
/// window ("insertDraftEvent", "updateDraftEvent"), which stores them once per request id.
class SubWindowDraftStore final {
public:
    explicit SubWindowDraftStore(editor::WindowCallSender* calls) : _calls(calls) {}

    /// False when there is no channel to the main window.
    bool insert(const controls::NoteDraftModel& draft);
    bool update(const controls::NoteDraftModel& draft);

private:
    bool send(const QString& method, const controls::NoteDraftModel& draft);

    editor::WindowCallSender* _calls = nullptr;
};

}  // namespace vorlen::long_note
