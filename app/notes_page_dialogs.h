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
class FolderVivarController;
namespace controls {
class MediaImageSource;
class NoteDraftStore;
}  // namespace controls
namespace notes {
class ContentListController;
class PastedPictureTargets;
namespace ui {
class EditLongNoteDialog;
}
}  // namespace notes

/// The dialogs and moves of the notes page that the list's operations run over the notes area:
/// the long-note edit dialog ("editLongNote"), the image preview with text extraction and its
/// "存入笔记" result ("addTextToNote"), the stored draft before an inline edit ("editDraft"), the
/// move out of the note's folder ("moveOutFolder"), pinning ("noteTop"), the Markdown copy
/// ("copyMarkdown"), the exports ("exportPdf", "exportWord") and the AI read page ("aiRead"). Other actions
/// are not carried out here (false).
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
        /// Where the long-note edit dialog's panel takes the pictures pasted for its note.
        notes::PastedPictureTargets* pastes = nullptr;
        /// The window's folder tree ("移出文件夹" sends through it) and the left panel's recount.
        std::function<FolderVivarController*()> folders;
        std::function<void()> recount;
        /// The drafts of inline edits ("editDraft").
        controls::NoteDraftStore* drafts = nullptr;
        /// The card menus' exports ("exportPdf", "exportWord").
        std::function<QCoro::Task<>(ContentBean)> exportPdf;
        std::function<QCoro::Task<>(ContentBean)> exportWord;
        /// The long-note edit dialog's play bar of a voice or audio note.
        std::function<QWidget*(const ContentBean& note, QWidget* parent)> voicePlayer;
    };

    explicit NotesPageDialogs(Deps deps);
    ~NotesPageDialogs() override;

    /// The long-note window's opener ("longNoteWindow", and "editDraft" of a long note).
    void setLongNoteOpener(std::function<void(std::optional<ContentBean> note, bool isSafetyBox)> open) {
        _openLongNote = std::move(open);
    }

    /// The note detail's opener ("related": the detail with its related notes, right tab 2).
    void setDetailOpener(std::function<void(const ContentBean& note, std::optional<int> rightTab)> open) {
        _openDetail = std::move(open);
    }

    /// The note's AI read web page ("aiRead").
    void setAiReadOpener(std::function<void(const ContentBean& note)> open) { _openAiRead = std::move(open); }

    /// The note's theme dialog ("theme"); without it the entry is not carried out here.
    void setThemeDialog(std::function<void(QWidget* area, const ContentBean& note)> open) {
        _openThemes = std::move(open);
    }

    /// The long-note edit dialog over `area` (the notes area, or a detail view over the window);
    /// `saved` gets the stored note of a save.
    notes::ui::EditLongNoteDialog* openLongNoteEditor(QWidget* area, const ContentBean& note,
                                                      std::function<void(const ContentBean&)> saved);

    /// The list whose "附件另存为" saves the previewed picture.
    void setList(notes::ContentListController* list) { _list = list; }

    /// The notes area the dialogs stand over (the page, once built).
    void setArea(QWidget* area) { _area = area; }
    /// Open while the long-note edit dialog stands; the composer's Enter reads it.
    [[nodiscard]] notes::cards::LongNoteDialogState& longNoteDialog() { return _longNote; }

    QCoro::Task<bool> run(QString value, ContentBean note, notes::ActionArgs args) override;
    QCoro::Task<std::optional<notes::AiImageResult>> showOcrPreview(ContentBean note, int startIndex,
                                                                    bool openAtOnce, QString event) override;

    /// The text of the draft dialog: "草稿保存日期:" and the draft's local time with its weekday.
    [[nodiscard]] static QString draftDateText(qint64 updatedAtMs);

private:
    /// Asks the folder tree to move the note out of its folder; true when it moved.
    QCoro::Task<bool> moveOutFolder(ContentBean note);
    /// An empty stored draft is deleted; another one is kept ("继续编辑") or deleted ("取消").
    QCoro::Task<> offerDraft(ContentBean note);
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
    std::function<void(QWidget* area, const ContentBean& note)> _openThemes;
    notes::cards::LongNoteDialogState _longNote;
    std::function<void(std::optional<ContentBean>, bool)> _openLongNote;
    std::function<void(const ContentBean&, std::optional<int>)> _openDetail;
    std::function<void(const ContentBean&)> _openAiRead;
};

}  // namespace vorlen
