#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "detail/note_detail_logic.h"
#include "detail/ui/note_detail_page.h"

namespace vorlen {
class DialogCounter;
}

namespace vorlen::detail::ui {

class NoteDetailDialog;

/// What the window's detail opener uses.
struct NoteDetailHelperDeps {
    /// The controller's services for each new view (its API client, clock, player, ...).
    std::function<NoteDetailDeps()> logicDeps;
    NoteDetailPageDeps page;
    /// The window's player, stopped when the last detail dialog closes.
    editor::AudioPlayback* audio = nullptr;
    DialogCounter* counter = nullptr;
    /// Opens a long note's editor over `over` (the detail page); `saved` gets the stored note.
    /// None: a double click on a long note opens nothing.
    std::function<void(QWidget* over, const ContentBean& note, std::function<void(const ContentBean&)> saved)>
        editLongNote;
};

/// The one entry point that opens a note in detail: a modal dialog over the window with the
/// note's page and its own controller. Dialogs nest (a card inside one may open another); the
/// last one to close stops the window's player.
class NoteDetailHelper final : public QObject {
    Q_OBJECT
public:
    explicit NoteDetailHelper(NoteDetailHelperDeps deps, QObject* parent = nullptr);

    struct Args {
        std::optional<ContentBean> appendNote;
        std::optional<int> initialRightTabIndex;
        /// Opened from the note menu's brainstorm entry (the chat starts in that scene).
        bool brainstorm = false;
    };
    /// Shows the dialog over the window of `context`; returns it (it deletes itself on close).
    NoteDetailDialog* showDetailDialog(QWidget* context, const ContentBean& note, Args args);
    NoteDetailDialog* showDetailDialog(QWidget* context, const ContentBean& note) {
        return showDetailDialog(context, note, Args());
    }
    /// A card's tap: opens the note unless the card stands inside a detail view (then only
    /// with `allowOpenInDetailPage`).
    NoteDetailDialog* onClickCard(QWidget* context, const ContentBean& note,
                                  bool allowOpenInDetailPage = false,
                                  std::optional<ContentBean> appendNote = std::nullopt);
    [[nodiscard]] int openDialogs() const { return _open; }
    /// How the pages draw a note's card (as the notes list draws it).
    void setPageList(notes::ui::NoteListViewDeps list) { _deps.page.list = std::move(list); }
    /// How the right pane's chat tab is made.
    void setChatPage(decltype(NoteDetailPageDeps::chat) chat) { _deps.page.chat = std::move(chat); }
    /// The edit views' editor and the long notes' editor.
    void setEditing(NoteDetailEditDeps edit, decltype(NoteDetailHelperDeps::editLongNote) editLongNote) {
        _deps.page.edit = std::move(edit);
        _deps.editLongNote = std::move(editLongNote);
    }
    /// Stores a viewpoint summary or a template note as a new note ("存为新笔记"): true once it
    /// is stored.
    void setSaveNote(decltype(SummaryTabDeps::saveNote) save) {
        _deps.page.right.saveNote = save;
        _deps.page.perspectives.saveNote = std::move(save);
    }
    void setTemplateDelete(std::function<bool()> online, decltype(RightTabDeps::deleteRecord) remove) {
        _deps.page.right.online = std::move(online);
        _deps.page.right.deleteRecord = std::move(remove);
    }
    void setAppendEditor(decltype(NoteDetailPageDeps::appendEditor) editor) {
        _deps.page.appendEditor = std::move(editor);
    }

Q_SIGNALS:
    void openDialogsChanged(int count);

private:
    void dialogClosed();

    NoteDetailHelperDeps _deps;
    int _open = 0;
};

}  // namespace vorlen::detail::ui
