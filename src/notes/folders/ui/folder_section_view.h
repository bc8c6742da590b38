#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace vorlen {

namespace controls {
class PaintedTooltip;
class PopupMenuOverlay;
}  // namespace controls

class FolderDragDropController;
class FolderSectionController;
class FolderNameBox;

/// The folder section of the left panel: the title row (arrow and add button) and the folder
/// tree, one row per visible folder, indented 20 px per level. Rows are dragged with the mouse
/// through the drag controller (no blocking drag loop), so other folders and notes can be
/// dropped above, inside or below them.
class FolderSectionView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTitleHeight = 36;
    static constexpr int kRowHeight = 40;
    static constexpr int kRowGap = 4;
    static constexpr int kIndent = 20;

    FolderSectionView(FolderSectionController& section, FolderDragDropController& drag,
                      QWidget* parent = nullptr);

    /// The ids of the shown folder rows, top to bottom.
    [[nodiscard]] QStringList shownIds() const;
    /// The row box of a shown folder, in this view's coordinates; empty when it is not shown.
    [[nodiscard]] QRect rowRect(const QString& folderId) const;
    /// The note count the row of a shown folder paints; none when it is not shown.
    [[nodiscard]] std::optional<qint64> shownCount(const QString& folderId) const;
    [[nodiscard]] QRect addButtonRect() const;
    [[nodiscard]] QRect arrowRect(const QString& folderId) const;
    /// The operations menu trigger of the hovered row (empty for other rows and while dragging).
    [[nodiscard]] QRect menuButtonRect(const QString& folderId) const;
    /// The open operations menu (the shared pop-up menu), if any.
    [[nodiscard]] controls::PopupMenuOverlay* openMenu() const;
    /// The name box of a shown folder, where its hover bubble points; empty when not shown.
    [[nodiscard]] QRect nameRect(const QString& folderId) const;
    /// The hover bubbles of the rows' names and of the add button.
    [[nodiscard]] controls::PaintedTooltip* tooltip() const { return _tooltip; }
    /// The section arrow's turn, 0 expanded to 1 collapsed (animated over 300 ms).
    [[nodiscard]] double arrowTurn() const { return _arrowTurn; }
    /// Tests and screenshots turn the arrow animation off.
    static void setAnimationsEnabled(bool on);
    [[nodiscard]] QSize sizeHint() const override;

    /// A note dragged from a card enters this view at `pos` (view coordinates) or is released.
    void noteDragMove(const QString& uniqueId, const QPoint& pos);
    void noteDragRelease();

Q_SIGNALS:
    /// The add button was clicked: the window opens the name box under `anchor`.
    void addFolderRequested(const QRect& anchor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QString id;
        QString name;
        qint64 count = 0;
        int depth = 0;
        bool expanded = false;
        bool selected = false;
        bool hasChildren = false;
        QRect rect;
    };
    void rebuild();
    void openRowMenu(const Row& row);
    void chooseMenuEntry(const QString& folderId, const QString& name, const QString& value);
    void openNameBox(const QString& folderId, const QString& kind, std::optional<QString> initial);
    void animateArrow(bool expanded);
    [[nodiscard]] const Row* rowAt(const QPoint& pos) const;
    [[nodiscard]] QRect nameRectOf(const Row& row) const;
    void updateTooltip(const QPoint& pos);
    void paintRow(QPainter& p, const Row& row) const;

    FolderSectionController& _section;
    FolderDragDropController& _drag;
    QVector<Row> _rows;
    QString _hoveredId;
    std::optional<QPoint> _pressPos;
    QString _pressedId;
    int _grabOffsetY = 0;
    bool _folderDragging = false;
    std::optional<QPoint> _dragPos;
    QPointer<controls::PopupMenuOverlay> _menu;
    controls::PaintedTooltip* _tooltip = nullptr;
    bool _menuOpen = false;
    double _arrowTurn = 0.0;
    QPointer<QVariantAnimation> _arrowAnimation;
};

}  // namespace vorlen
