#pragma once

#include <QDate>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace vorlen::controls {
class PaintedTooltip;
}

namespace vorlen::notes {

class NoteHeatmapModel;
class NumberRollText;

/// The calendar view of the notes page: one column of 18 px squares per week (Monday on top),
/// month labels above, the chosen day with its note and character counts at the left. It scrolls
/// sideways and extends its range when scrolled near its left or right end.
class NoteHeatmapView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 155;
    static constexpr int kCell = 18;
    static constexpr int kOpenMs = 300;

    /// `openMs`: the opening transition before the first load.
    NoteHeatmapView(NoteHeatmapModel& model, QWidget* parent = nullptr, int openMs = kOpenMs);

    /// The page's heat-map flag: on opens (and loads after the transition), off hides.
    void setShown(bool shown);
    [[nodiscard]] bool isShown() const { return _shown; }
    /// The open and close transition: 0 hidden, 1 shown.
    [[nodiscard]] qreal openness() const { return _openness; }

    [[nodiscard]] QRect gridRect() const;
    /// Where a day is drawn, in widget coordinates (may lie outside the visible grid).
    [[nodiscard]] QRect cellRect(QDate day) const;
    /// The fill of a day's square; transparent outside the range.
    [[nodiscard]] QColor cellColor(QDate day) const;
    [[nodiscard]] int scrollOffset() const { return _offset; }
    [[nodiscard]] int maxOffset() const;
    /// A scroll by the user (wheel, drag): extends the range near either end.
    void setScrollOffset(int offset);
    /// The day whose column is at the grid's left edge.
    [[nodiscard]] QDate firstVisibleMonday() const;
    /// Brings the month of `date` (or the chosen day, or today) to 90 % of the visible width,
    /// over 260 ms; `done` runs once it stands there.
    void scrollToMonth(std::optional<QDateTime> date = std::nullopt, std::function<void()> done = {});
    [[nodiscard]] bool isScrolling() const { return _scroll.state() == QAbstractAnimation::Running; }
    [[nodiscard]] bool dayBoxShown() const;
    [[nodiscard]] NumberRollText* noteCounter() const { return _notes; }
    /// The hovered day's bubble, above its square.
    [[nodiscard]] controls::PaintedTooltip* tooltip() const { return _tooltip; }
    [[nodiscard]] NumberRollText* wordCounter() const { return _words; }
    [[nodiscard]] QSize sizeHint() const override;

    // What the notes page tells a shown heatmap; each reload runs after the next frame.
    /// The calendar day was set, cleared or re-announced (a new search range is brought into view).
    void calendarDayAnnounced();
    void listFilterChanged();
    /// `folderSelected` false (no folder any more) does not reload.
    void folderChanged(bool folderSelected);
    /// An empty tag does not reload.
    void tagFilterChanged(const QString& tag);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] std::optional<QDate> dayAt(QPoint p) const;
    [[nodiscard]] int gridLeft() const;
    [[nodiscard]] QRect leftArrowRect() const;
    [[nodiscard]] QRect rightArrowRect() const;
    void syncDayBox();
    void animateTo(int target, std::function<void()> done = {});
    [[nodiscard]] int monthTarget(std::optional<QDateTime> date) const;
    void afterFrame(std::function<void()> fn);

    NoteHeatmapModel& _model;
    int _openMs;
    qreal _openness = 0;
    QVariantAnimation _transition;
    QVariantAnimation _scroll;
    std::function<void()> _scrollDone;
    bool _shown = false;
    bool _openedBefore = false;
    bool _hovered = false;
    int _offset = 0;
    std::optional<QDate> _hoveredDay;
    controls::PaintedTooltip* _tooltip = nullptr;
    NumberRollText* _notes = nullptr;
    NumberRollText* _words = nullptr;
};

}  // namespace vorlen::notes
