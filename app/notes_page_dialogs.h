#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "editor/media_hosts.h"
#include "notes/cards/long_note_dialog_state.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/operations/note_action_ports.h"

namespace vorlen {
class Clock;
class DioManager;
namespace controls {
class MediaImageSource;
}
namespace notes {
class ContentListController;
}

/// The dialogs of the notes page that the list's operations open over the notes area: the
/// long-note edit dialog ("editLongNote") and the image preview with text extraction, and the
/// preview's "存入笔记" result ("addTextToNote"), pinning ("noteTop") and the Markdown copy
/// ("copyMarkdown"). Other actions are not carried out here (false).
class NotesPageDialogs final : public QObject, public notes::NoteActionPorts, public notes::ImagePreviewPort {
public:
    struct Deps {
        /// The inline edit panel's deps (the page it saves into, the connection, the order).
        notes::EditContentDeps edit;
        /// The right pane's width (`ContentRightTopWidth`).
        std::function<double()> paneWidth;
        /// The recognition stream's client and the panel's timers.
        DioManager* client = nullptr;
        Clock* clock = nullptr;
        /// The preview window and video player of the dialogs' editors (asked as one opens).
        std::function<editor::MediaHosts()> editorMedia;
    };

    explicit NotesPageDialogs(Deps deps);
    ~NotesPageDialogs() override;

    /// The list whose "附件另存为" saves the previewed picture.
    void setList(notes::ContentListController* list) { _list = list; }

    /// The notes area the dialogs stand over (the page, once built).
    void setArea(QWidget* area) { _area = area; }
    /// Open while the long-note edit dialog stands; the composer's Enter reads it.
    [[nodiscard]] notes::cards::LongNoteDialogState& longNoteDialog() { return _longNote; }

    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override;
    QCoro::Task<std::optional<notes::AiImageResult>> showOcrPreview(ContentBean note, int startIndex,
                                                                    bool openAtOnce, QString event) override;

private:
    /// Appends the operations to the note, shows and stores it, then sends the edit on the list's
    /// content road; a safety-box note only with the held key.
    QCoro::Task<bool> addTextToNote(ContentBean note, QJsonArray operations);
    /// Pins or unpins the note ("noteTop") and shows each step on the list.
    QCoro::Task<> pin(ContentBean note);
    QCoro::Task<> savePicture(ContentBean note, Media media);

    Deps _deps;
    std::unique_ptr<controls::MediaImageSource> _images;
    QPointer<notes::ContentListController> _list;
    QPointer<QWidget> _area;
    notes::cards::LongNoteDialogState _longNote;
};

}  // namespace vorlen
