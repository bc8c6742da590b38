#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "notes/search/list_sub_menu_controller.h"

class QAbstractButton;
class QVBoxLayout;

namespace vorlen::controls {
class CustomTooltip;
}

namespace vorlen::notes {

class HeatmapSwitchButton;
class NoteHeatmapView;
class NoteSortDialog;

/// The chip row of the sub-menu: painted chips that scroll sideways, with a scroll button over
/// each end while there is more to see on that side.
class SubMenuChipRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kScrollStep = 200;

    explicit SubMenuChipRow(ListSubMenuController& controller, QWidget* parent);

    /// The chips painted, in order.
    [[nodiscard]] QList<ChipType> chips() const { return _controller.chips(); }
    /// The whole chip `index`, wherever it has scrolled to (a press reaches it inside `chipArea`).
    [[nodiscard]] QRect chipRect(int index) const;
    /// Where chips show: the row, less the room of a shown scroll button.
    [[nodiscard]] QRect chipArea() const;
    [[nodiscard]] QRect leftButtonRect() const;
    [[nodiscard]] QRect rightButtonRect() const;
    [[nodiscard]] bool showsLeftButton() const;
    [[nodiscard]] bool showsRightButton() const;
    [[nodiscard]] int scrollOffset() const { return _offset; }
    [[nodiscard]] int maxOffset() const;
    [[nodiscard]] int contentWidth() const;
    /// Keeps the offset within the row's range after its width or its chips changed.
    void refreshScroll();
    /// Scrolls by `delta` px within the row's range over 300 ms.
    void scrollBy(int delta);
    [[nodiscard]] bool isScrolling() const { return _scroll.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The position of the sub-menu's all-types entry among the menu icons.
    static constexpr int kAllChipPosition = 15;

    [[nodiscard]] int chipWidth(int index) const;
    [[nodiscard]] QPixmap chipIcon(ChipType chip, const QColor& colour) const;

    ListSubMenuController& _controller;
    int _offset = 0;
    int _hovered = -1;
    QVariantAnimation _scroll;
};

/// The bar above the note list: type chips with counts, on the notes page the heatmap switch
/// and the sort button, and the heatmap panel inside its expanded form. It collapses to a
/// 16 px strip with the expand control.
class ListSubMenuView final : public QWidget {
    Q_OBJECT

public:
    explicit ListSubMenuView(ListSubMenuController& controller, QWidget* parent = nullptr);
    ~ListSubMenuView() override;

    /// The heatmap panel under the filter row ("home"): shown while the bar is expanded and the
    /// heat-map flag is on.
    void setHeatmapPanel(NoteHeatmapView* panel);
    void setHostHovered(bool hovered);

    [[nodiscard]] SubMenuChipRow* chipRow() const { return _chips; }
    [[nodiscard]] HeatmapSwitchButton* heatmapSwitch() const { return _switch; }
    [[nodiscard]] QAbstractButton* sortButton() const { return _sort; }
    [[nodiscard]] QAbstractButton* toggleButton() const { return _toggle; }
    /// The hover texts of the sort button and the expand pill.
    [[nodiscard]] controls::CustomTooltip* sortTip() const { return _sortTip; }
    [[nodiscard]] controls::CustomTooltip* toggleTip() const { return _toggleTip; }
    [[nodiscard]] NoteSortDialog* sortDialog() const { return _dialog; }
    [[nodiscard]] QWidget* filterRow() const { return _row; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void openSortDialog();

    ListSubMenuController& _controller;
    QWidget* _row = nullptr;
    SubMenuChipRow* _chips = nullptr;
    HeatmapSwitchButton* _switch = nullptr;
    QAbstractButton* _sort = nullptr;
    QAbstractButton* _toggle = nullptr;
    controls::CustomTooltip* _sortTip = nullptr;
    controls::CustomTooltip* _toggleTip = nullptr;
    QVBoxLayout* _column = nullptr;
    QPointer<NoteHeatmapView> _heatmap;
    QPointer<NoteSortDialog> _dialog;
    bool _hovered = false;
    bool _hostHovered = false;
};

/// The choice of the list order: a card of the four orders beside the sort button on a
/// transparent layer over the window; a tap outside the card closes it.
class NoteSortDialog final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCardWidth = 180;
    static constexpr int kRowHeight = 34;

    static constexpr int kAnimationMs = 200;

    NoteSortDialog(ListSubMenuController& controller, QWidget* button, QWidget* window);

    [[nodiscard]] QRect cardRect() const { return _card; }
    /// The card's entry: 0 gone, 1 in place (scale 0.8 to 1, opacity 0 to 1).
    [[nodiscard]] qreal entry() const { return _entry; }
    [[nodiscard]] QRect rowRect(int index) const;

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void close();
    void closeAnimated();

    ListSubMenuController& _controller;
    QRect _card;
    qreal _entry = 0;
    QVariantAnimation _animation;
    bool _closing = false;
    int _hovered = -1;
};

}  // namespace vorlen::notes
