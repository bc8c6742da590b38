#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "controls/clipboard_image_paster.h"
#include "detail/mind_map_tree.h"
#include "detail/right_tab_view_controller.h"
#include "detail/summary_tab_logic.h"
#include "detail/ui/media_header_cards.h"
#include "editor/media_hosts.h"
#include "notes/composer/inline_edit/edit_content_controller.h"
#include "notes/composer/inline_edit/ui/edit_content.h"
#include "notes/ui/note_list_view.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QHBoxLayout;

namespace vorlen {
class DioManager;
namespace controls {
class CustomTooltip;
class ReadOnlySelectionCoordinator;
}  // namespace controls
namespace editor {
class CachedNoteDocuments;
}
}  // namespace vorlen

namespace vorlen::detail {
class NoteDetailLogic;
class NoteExportServices;
}  // namespace vorlen::detail

namespace vorlen::detail::ui {

class SummaryProgressTab;
class SummaryTextView;
class NoteHeaderSearchBar;
class RightTabView;
class VoiceHeaderCard;

/// The edit views: the inline note editor over the window's notes page (it saves into its list),
/// its picker and pictures, and the pictures pasted with Ctrl+V while an edit view is open.
struct NoteDetailEditDeps {
    notes::EditContentDeps edit;
    /// The panel's picker, pictures and tag pop-ups; its cancel and append flag are the page's.
    notes::EditContentArgs args;
    /// The preview window and video player of a tapped tile, asked for as a panel opens.
    std::function<editor::MediaHosts()> media;
    /// Where pasted pictures are written; without `newImagePath` a paste adds no picture.
    controls::ClipboardImagePaster::Deps paste;
};

/// What the page shows besides its controller: the note card of a note without summary is
/// drawn as the notes list draws it (the cards' documents, media and skins).
struct NoteDetailPageDeps {
    std::optional<notes::ui::NoteListViewDeps> list;
    /// The viewpoint summaries of the summary tab (its API client, notifications, note saver);
    /// without a client the tab shows the note's own summary only.
    SummaryTabDeps perspectives;
    /// The right pane's client and note store; without a client the pane shows nothing.
    RightTabDeps right;
    /// Starts the mind map's PNG export (note id, tree); none: the export says it cannot.
    std::function<void(const QString& noteId, std::shared_ptr<const MindMapTreeNode> root)> exportMindMap;
    /// The header's export menu: its client (recording marks, audio downloads) and the PDF and
    /// Word writers (none: those two rows are absent). Without a client the button is absent.
    DioManager* exportApi = nullptr;
    NoteExportServices* exportServices = nullptr;
    /// The right pane's chat about the note (the assistant's page), made when its tab first
    /// shows; `brainstorm`: opened from the note menu's brainstorm entry. None: the tab is empty.
    std::function<QWidget*(const ContentBean& note, bool brainstorm, QWidget* parent)> chat;
    /// This view was opened from the note menu's brainstorm entry.
    bool brainstorm = false;
    /// The edit views' editor; none: an edit mode shows only "数据加载中...".
    std::optional<NoteDetailEditDeps> edit;
    /// The append tab's editor of a new record of the note; none: the tab has no input box.
    std::function<QWidget*(const ContentBean& note, std::function<void()> onSent,
                           std::function<void(bool)> onImagesChanged, QWidget* parent)>
        appendEditor;
    /// The image and video header cards' pictures, preview window and video page.
    MediaHeaderCardDeps header;
};

/// The detail view of one note: a header, the left tabs with their pages, a divider the user
/// drags to split the width and the right pane; an edit mode replaces the split. It reads its
/// controller (`NoteDetailLogic`) and calls its operations; without one it shows nothing.
class NoteDetailPage final : public QWidget {
    Q_OBJECT
public:
    NoteDetailPage(NoteDetailLogic* logic, NoteDetailPageDeps deps, QWidget* parent = nullptr);
    ~NoteDetailPage() override;

    [[nodiscard]] NoteDetailLogic* logic() const { return _logic; }
    void setFullscreen(bool fullscreen);
    /// The detail page `widget` stands in, or nullptr when it is not inside one.
    [[nodiscard]] static NoteDetailPage* pageOf(const QWidget* widget);

    [[nodiscard]] QWidget* leftPanel() const { return _left; }
    [[nodiscard]] QWidget* rightPane() const { return _right; }
    [[nodiscard]] QWidget* divider() const { return _divider; }
    [[nodiscard]] NoteHeaderSearchBar* searchBar() const { return _search; }
    [[nodiscard]] RightTabView* rightTabView() const { return _rightView; }
    [[nodiscard]] VoiceHeaderCard* headerCard() const { return _headerCard; }
    /// The open edit view's panel and its controller; null outside the edit modes.
    [[nodiscard]] notes::EditContent* editPanel() const { return _editPanel; }
    [[nodiscard]] notes::EditContentController* editController() const { return _editController.get(); }

Q_SIGNALS:
    void closeRequested();
    void fullscreenToggled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    QPushButton* headerPill(const QString& icon, const QString& label, const QString& name, QWidget* parent);
    /// The media detail's "origin_url", else the image parse's.
    [[nodiscard]] QString sourceLink() const;
    void openSourceLink();
    void rebuildTabs();
    void syncTabBar();
    void syncSummary();
    void syncSearchBar();
    void syncEditMode();
    void openEditor();
    void closeEditor();
    void layoutSplit();
    QWidget* buildPage(int kind);
    QWidget* buildOriginalPage();
    QWidget* buildImageOriginalPage();
    QWidget* buildSummaryText();

    QPointer<NoteDetailLogic> _logic;
    NoteDetailPageDeps _deps;
    QList<ContentBean> _shownNote;
    bool _fullscreen = false;
    QPushButton* _windowMode = nullptr;
    controls::CustomTooltip* _windowModeTip = nullptr;
    QPushButton* _exitEdit = nullptr;
    QLabel* _title = nullptr;
    QWidget* _headerSlot = nullptr;
    QWidget* _actions = nullptr;
    QPushButton* _openSource = nullptr;
    NoteHeaderSearchBar* _search = nullptr;
    VoiceHeaderCard* _headerCard = nullptr;
    QWidget* _mediaCard = nullptr;
    RightTabView* _rightView = nullptr;
    QWidget* _split = nullptr;
    QWidget* _left = nullptr;
    QWidget* _divider = nullptr;
    QWidget* _right = nullptr;
    QWidget* _editView = nullptr;
    QLabel* _editPlaceholder = nullptr;
    QPointer<notes::EditContent> _editPanel;
    std::unique_ptr<notes::EditContentController> _editController;
    /// The edit mode and the unique id of what the open panel edits.
    QString _editingKey;
    QWidget* _tabBar = nullptr;
    QHBoxLayout* _tabRow = nullptr;
    QStackedWidget* _pages = nullptr;
    QStackedWidget* _summaryStack = nullptr;
    SummaryProgressTab* _progress = nullptr;
    /// The summary tab's own text (over the texts' documents and selection below).
    SummaryTextView* _summaryText = nullptr;
    std::unique_ptr<editor::CachedNoteDocuments> _documents;
    std::unique_ptr<controls::ReadOnlySelectionCoordinator> _selection;
    QPointer<notes::ui::NoteListView> _card;
    int _dragStartX = 0;
    double _dragStartRatio = 0.0;
    bool _dragging = false;
};

}  // namespace vorlen::detail::ui
