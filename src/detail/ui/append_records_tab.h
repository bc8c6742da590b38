#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "notes/composer/append/ui/append_record_card.h"

class QFrame;
class QVBoxLayout;
class QScrollArea;

namespace vorlen::controls {
class BackToTopButton;
class CardExpandController;
class ReadOnlySelectionCoordinator;
}  // namespace vorlen::controls

namespace vorlen::editor {
class CachedNoteDocuments;
}

namespace vorlen::notes::ui {
class FloatingCollapseButton;
struct NoteListViewDeps;
}  // namespace vorlen::notes::ui

namespace vorlen::detail {
class RightTabViewController;
}

namespace vorlen::detail::ui {

/// Makes the editor of a new record of the open note under `parent`: after a send it calls
/// `onSent` and stays; `onImagesChanged` learns whether it holds pictures. Null: no input box.
using AppendEditorFactory = std::function<QWidget*(
    std::function<void()> onSent, std::function<void(bool)> onImagesChanged, QWidget* parent)>;

/// The "追记" tab: the note's ordinary append records as cards, newest first, and "暂无追记"
/// without any, over the input box of a new record. Opened for one record, the list starts with
/// that record at its top and its text expanded (once for the pane); after a send the note is
/// read again and the list jumps to its top. An expanded text whose "收起" is out of sight
/// offers the floating "收起"; away from the top a button takes the list back.
class AppendRecordsTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInputHeight = 130;
    static constexpr int kInputHeightWithImages = 170;

    /// `list`: the window's note-list deps, whose record actions, media and menu operations the
    /// cards use (none: cards with text only and no actions acting).
    explicit AppendRecordsTab(RightTabViewController* controller, AppendEditorFactory editor = {},
                              QWidget* parent = nullptr, const notes::ui::NoteListViewDeps* list = nullptr);
    ~AppendRecordsTab() override;

    [[nodiscard]] QScrollArea* scrollArea() const { return _scroll; }
    /// The box around the editor, null without one.
    [[nodiscard]] QFrame* inputBox() const { return _input; }
    [[nodiscard]] QWidget* editor() const { return _editor; }
    /// The cards shown, in order.
    [[nodiscard]] QList<notes::AppendRecordCard*> cards() const;
    [[nodiscard]] notes::AppendRecordCard* card(const QString& uniqueId) const;
    [[nodiscard]] controls::CardExpandController& expandController() const { return *_expand; }
    [[nodiscard]] QWidget* floatingCollapse() const;
    [[nodiscard]] controls::BackToTopButton* backToTop() const { return _backToTop; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void onSent();
    void placeOverlays();
    void scheduleSync();
    void syncFloating();
    void holdAnchor();
    [[nodiscard]] notes::AppendRecordCardHosts cardHosts();

    QPointer<RightTabViewController> _controller;
    std::unique_ptr<editor::CachedNoteDocuments> _documents;
    std::unique_ptr<controls::ReadOnlySelectionCoordinator> _selection;
    controls::CardExpandController* _expand = nullptr;
    notes::AppendRecordCardDeps _recordDeps;
    notes::ui::CardMediaBlocks* _media = nullptr;
    std::function<void(const ContentBean&, const QString&)> _menuOperation;
    std::function<bool(const QString&)> _offers;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QList<QPointer<notes::AppendRecordCard>> _cards;
    QStringList _keys;  // each shown record's unique id and update time
    QFrame* _input = nullptr;
    QWidget* _editor = nullptr;
    notes::ui::FloatingCollapseButton* _floating = nullptr;
    controls::BackToTopButton* _backToTop = nullptr;
    /// The target record's text was expanded (once for the pane).
    bool _targetExpanded = false;
    /// The list holds the target record at its top until the reader scrolls.
    bool _anchored = false;
    bool _placing = false;  // the anchor itself moves the list
    bool _syncPending = false;
    bool _built = false;
};

}  // namespace vorlen::detail::ui
