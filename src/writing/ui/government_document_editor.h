#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "editor/text_selection.h"
#include "foundation/clock.h"
#include "writing/government_paragraph_style.h"

class QAbstractButton;
class QLabel;

namespace vorlen::editor {
class MyQuillEditor;
}

namespace vorlen::writing {

class GovernmentDocumentController;
class ParagraphStyleSegment;
class EditorModeIndicator;
class PaintedToolButton;

/// The official-document editor: a toolbar (four paragraph styles, undo, redo, the mode chip)
/// over a white 760-px sheet holding the editor view. While the document streams in it is
/// read-only and keeps its end in view until the reader scrolls up; a mouse drag past the
/// viewport's edge zones scrolls and extends the selection at a speed set by the distance.
class GovernmentDocumentEditor final : public QWidget {
    Q_OBJECT

public:
    /// Width of the sheet, and the edge zone and speeds of the drag auto-scroll.
    static constexpr int kSheetWidth = 760;
    static constexpr double kEdgeZone = 56;
    static constexpr double kMinSpeed = 80;     // px/s at the inner edge of a zone
    static constexpr double kSpeedRange = 440;  // added at the viewport edge and beyond
    static constexpr int kFollowRestDistance = 32;

    explicit GovernmentDocumentEditor(GovernmentDocumentController* controller, QWidget* parent = nullptr);
    ~GovernmentDocumentEditor() override;

    /// Another controller: the old one is no longer listened to (it is not disposed here).
    void setController(GovernmentDocumentController* controller);
    void setReadOnly(bool readOnly);
    void setStreaming(bool streaming);
    void setPlaceholder(const QString& text);
    /// Called when the document's content (not only its selection) changed.
    void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }

    [[nodiscard]] editor::MyQuillEditor* editorView() const { return _editor; }
    [[nodiscard]] QWidget* paper() const { return _paper; }
    [[nodiscard]] QAbstractButton* segment(GovernmentParagraphStyle style) const;
    [[nodiscard]] QAbstractButton* undoButton() const;
    [[nodiscard]] QAbstractButton* redoButton() const;
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] bool isFollowingStream() const { return _followStreaming; }
    /// The drag auto-scroll speed for a pointer at `y` (viewport coordinates), px/s; negative up.
    [[nodiscard]] double autoScrollVelocity(double y) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    void attach();
    void detach();
    void onComponentChanged();
    void rememberSelection();
    void rebuildToolbar();
    void applyStyle(GovernmentParagraphStyle style);
    void scheduleFollow();
    void jumpToBottom();
    void onUserScroll(int action);
    void checkFollowRest();
    bool onMouse(QEvent* event);
    void finishDrag();
    void startAutoScroll();
    void stopAutoScroll();
    void tick();
    void extendSelectionToEdge(double velocity);
    [[nodiscard]] bool editable() const;

    QPointer<GovernmentDocumentController> _controller;
    editor::MyQuillEditor* _editor = nullptr;
    QWidget* _paper = nullptr;
    QList<ParagraphStyleSegment*> _segments;
    PaintedToolButton* _undo = nullptr;
    PaintedToolButton* _redo = nullptr;
    EditorModeIndicator* _mode = nullptr;
    std::function<void()> _onChanged;
    QList<QMetaObject::Connection> _connections;

    bool _readOnly = false;
    bool _streaming = false;
    QString _placeholder;
    bool _contentChanged = false;  // the document changed since the listener last ran
    bool _isEnforcingPolicy = false;
    bool _followStreaming = true;
    bool _followScheduled = false;
    bool _userScrolled = false;
    bool _caretPlaced = false;  // the reader put the caret into the text (not the window's focus)
    std::optional<editor::TextSelection> _lastEditorSelection;

    // The mouse drag that may auto-scroll.
    bool _primaryHeld = false;  // a primary press in the viewport, of any device and mode
    bool _pointerDown = false;
    QPointF _pressPosition;
    std::optional<QPointF> _pointerPosition;
    std::optional<int> _selectionAnchorOffset;
    bool _isSelectionDragging = false;
    Clock::TimerId _tickTimer = 0;
    qint64 _tickerStartMs = -1;
    qint64 _lastAutoScrollTick = 0;
    double _scrollOffset = 0;
};

}  // namespace vorlen::writing
