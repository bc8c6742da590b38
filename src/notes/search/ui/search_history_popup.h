#pragma once

#include <QPointer>
#include <QWidget>

namespace vorlen::notes {

class SearchHistory;

/// The recent searches under the search box: a header with the clear-all icon, then one row per
/// entry, the hovered row on light green. A row acts on pointer down.
class SearchHistoryPopup final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 280;
    static constexpr int kMaxHeight = 227;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kRowHeight = 32;

    SearchHistoryPopup(SearchHistory& history, QWidget* parent);

    [[nodiscard]] int hoveredRow() const { return _hovered; }
    /// The row of an entry in widget coordinates.
    [[nodiscard]] QRect rowRect(int index) const;
    [[nodiscard]] QRect clearAllRect() const;
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    void entryChosen(const QString& text);
    void clearAllRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    [[nodiscard]] int rowAt(QPoint p) const;
    void relayout();

    QPointer<SearchHistory> _history;
    int _hovered = -1;
    bool _clearHovered = false;
    int _scroll = 0;
};

}  // namespace vorlen::notes
