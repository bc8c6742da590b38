#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "editor/media_hosts.h"
#include "models/content_bean.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/pasted_picture_targets.h"

class QToolButton;

namespace vorlen::controls {
class MediaImageSource;
}

namespace vorlen::notes {
class EditContent;
namespace cards {
class LongNoteDialogState;
}
}  // namespace vorlen::notes

namespace vorlen::notes::ui {

/// What the long-note edit dialog uses of the window.
struct EditLongNoteDialogDeps {
    /// The inline edit panel's deps (the page it saves into, the connection, the safety box).
    EditContentDeps edit;
    /// Open while the dialog stands: Enter in the composers is then a line break.
    cards::LongNoteDialogState* state = nullptr;
    /// The open panels that pictures pasted in the notes area go to; the dialog's panel is one.
    QPointer<PastedPictureTargets> pastes;
    /// The right pane's width (`ContentRightTopWidth`); the notes area's width when empty or 0.
    std::function<double()> paneWidth;
    std::function<QStringList()> pickPictures;
    /// The image preview window and the video player of a tapped strip tile.
    editor::MediaHosts media;
    /// The storage's pictures of uploaded tiles.
    controls::MediaImageSource* images = nullptr;
    /// Given the stored note once a save wrote it (a detail view laid under the dialog shows it).
    std::function<void(const ContentBean&)> onSaved;
    /// The play bar of a voice or audio note, above its editor (none without it).
    std::function<QWidget*(const ContentBean& note, QWidget* parent)> voicePlayer;
};

/// `EditLongNoteDialog`: a long note edited in the inline edit panel, shown as a panel against
/// the right edge of the notes area over a pale veil; a tap outside the panel or the close
/// button dismisses it, and saving or cancelling in the panel closes it.
class EditLongNoteDialog final : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMaxHeightShare = 0.8;

    /// Opens the dialog for `note` over `area`; it deletes itself once closed.
    static EditLongNoteDialog* open(QWidget* area, const ContentBean& note, EditLongNoteDialogDeps deps);
    ~EditLongNoteDialog() override;

    [[nodiscard]] EditContent* panel() const { return _panel; }
    [[nodiscard]] EditContentController& controller() const { return *_controller; }
    [[nodiscard]] QToolButton* closeButton() const { return _close; }
    /// A voice or audio note's play bar; none for other notes.
    [[nodiscard]] QWidget* voicePlayer() const { return _voicePlayer; }
    /// The panel's frame inside the dialog (its insets included).
    [[nodiscard]] QRect panelFrame() const;
    /// Closes the dialog; the panel's unsaved changes stay in the note's draft.
    void dismiss();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    EditLongNoteDialog(QWidget* area, const ContentBean& note, EditLongNoteDialogDeps deps);
    void place();
    void finish();
    /// Image files on the clipboard, each handed to the panel; false when none.
    bool pasteImageFiles();

    ContentBean _note;
    EditLongNoteDialogDeps _deps;
    std::unique_ptr<EditContentController> _controller;
    EditContent* _panel = nullptr;
    QToolButton* _close = nullptr;
    QWidget* _voicePlayer = nullptr;
    bool _finished = false;
};

}  // namespace vorlen::notes::ui
