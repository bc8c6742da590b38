#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include "discovery/book_helpers.h"

namespace vorlen::discovery::ui {

class CoverImages;

/// One card of a cover grid: the cut title, the count line under it, the badges and the
/// cover's sources.
struct CoverCard {
    QString title;
    QString count;
    bool selfMade = false;  // "自建" at the cover's lower right
    bool waiting = false;   // "待同步" at the cover's upper right
    /// A failed stored cover shows a grey refresh mark whose tap loads it anew (theme covers).
    bool reloadMark = false;
    QList<CoverSource> chain;
};

/// The painted grid of the shelf and the theme list: five columns of 3:4 covers, each with its
/// title and count under it; only the rows in view are drawn. In delete mode each card shows
/// a delete mark and a tap on the card itself does nothing.
class CoverGridView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int kColumns = 5;
    static constexpr int kMargin = 16;
    static constexpr int kSpacing = 16;
    static constexpr int kTitleHeight = 22;
    static constexpr int kCountHeight = 18;

    /// The geometry of one width: the cell's width and the cover's height (floor of 4/3 of it).
    struct Layout {
        int cellWidth = 0;
        int coverHeight = 0;
        int rowHeight = 0;
    };
    [[nodiscard]] static Layout layoutFor(int width);

    explicit CoverGridView(CoverImages* images, QWidget* parent = nullptr);

    void setCards(QList<CoverCard> cards);
    [[nodiscard]] const QList<CoverCard>& cards() const { return _cards; }
    void setDeleteMode(bool on);
    [[nodiscard]] bool deleteMode() const { return _deleteMode; }

    /// Where a card's cover and its delete mark are, in viewport coordinates.
    [[nodiscard]] QRect coverRect(int index) const;
    [[nodiscard]] QRect cardRect(int index) const;
    [[nodiscard]] QRect deleteRect(int index) const;
    /// The refresh mark over a failed stored cover (size 32, centred), empty when none is shown.
    [[nodiscard]] QRect reloadRect(int index) const;
    [[nodiscard]] int indexAt(const QPoint& viewportPoint) const;

Q_SIGNALS:
    void cardClicked(int index);
    void deleteClicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    void paintCard(QPainter& p, int index, const QRect& cover) const;

    QPointer<CoverImages> _images;
    QList<CoverCard> _cards;
    bool _deleteMode = false;
};

}  // namespace vorlen::discovery::ui
