#pragma once

#include <QDialog>

#include <memory>
#include <optional>

#include "models/content_bean.h"
#include "notes/composer/append/append_record_edit_controller.h"
#include "notes/composer/append/ui/append_record_edit_widget.h"
#include "notes/composer/inline_edit/edit_content_controller.h"

class QLabel;

namespace vorlen {
namespace controls {
class MediaImageSource;
}
class DialogCounter;
class DialogCountGuard;
}  // namespace vorlen

namespace vorlen::notes {

class EditContent;

/// What the append-record dialog uses of the window.
struct AppendRecordDialogDeps {
    AppendRecordDeps append;
    EditContentDeps edit;
    /// The window's count of open dialogs; the process's counter when null.
    DialogCounter* dialogs = nullptr;
    std::function<QStringList()> pickMedia;
    std::function<editor::KeyboardSetType()> sendKey;
    /// The "#" and "@" pop-ups of the editor or the panel.
    ComposerTagInputDeps tagInput;
    /// Dictation in the editor and the panel; none offered without it.
    DictationFactory dictation;
    /// The preview window and the player of the editor's and the panel's tiles (asked as the
    /// dialog opens); the storage's pictures of the panel's uploaded tiles.
    std::function<editor::MediaHosts()> media;
    controls::MediaImageSource* images = nullptr;
};

/// The editor's arguments these deps give (pickers, send key, pop-ups, dictation, media hosts).
[[nodiscard]] AppendRecordEditArgs appendEditArgs(const AppendRecordDialogDeps& deps);

/// The dialog in which an append record is written under a note ("追加笔记") or an existing
/// record is edited ("编辑追记"), with the parent's time and text above the editor.
class AppendRecordDialogWidget final : public QDialog {
    Q_OBJECT

public:
    AppendRecordDialogWidget(ContentBean note, std::optional<ContentBean> appendBean,
                             AppendRecordDialogDeps deps, QWidget* parent = nullptr);
    ~AppendRecordDialogWidget() override;

    [[nodiscard]] QString title() const;
    [[nodiscard]] QLabel* preview() const { return _preview; }
    [[nodiscard]] AppendRecordEditWidget* editor() const { return _editor; }
    [[nodiscard]] EditContent* editPanel() const { return _panel; }
    [[nodiscard]] AppendRecordEditController* appendController() const { return _append.get(); }
    [[nodiscard]] EditContentController* editController() const { return _edit.get(); }
    /// "2024/3/7 9:5:0": the parent's creation time, numbers without leading zeros.
    [[nodiscard]] static QString previewTime(std::optional<qint64> seconds);
    /// Pictures pasted into the dialog, one path at a time.
    void pasteImages(const QStringList& paths);
    /// A tap on a tag of the parent's text: the notes page filters by it and the dialog closes;
    /// a name the page does not list does nothing.
    void onTagTap(const QString& link);

public Q_SLOTS:
    void reject() override;
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ContentBean _note;
    std::optional<ContentBean> _appendBean;
    AppendRecordDialogDeps _deps;
    std::unique_ptr<DialogCountGuard> _counted;
    std::unique_ptr<AppendRecordEditController> _append;
    std::unique_ptr<EditContentController> _edit;
    AppendRecordEditWidget* _editor = nullptr;
    EditContent* _panel = nullptr;
    QLabel* _title = nullptr;
    QLabel* _preview = nullptr;
};

}  // namespace vorlen::notes
