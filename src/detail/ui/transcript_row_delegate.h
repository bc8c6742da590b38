#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <algorithm>
#include <memory>

namespace vorlen {
struct TranscriptSegment;
}

namespace vorlen::detail {
class NoteDetailLogic;
class TranscriptListModel;
}  // namespace vorlen::detail

namespace vorlen::detail::ui {

/// Where the parts of one painted segment row lie (row coordinates of the viewport).
struct SegmentRowParts {
    QRect speaker;                        // the name label; empty when speakers are hidden
    QRect time;                           // the start-time button; empty when hidden or absent
    QRect copy;                           // "全文复制" on the row of segment 0
    QRect text;                           // the text's box
    std::shared_ptr<QTextLayout> layout;  // the text, laid out in `text`'s coordinates
};

/// Paints a transcript segment row: speaker avatar and label, start time with its play mark,
/// the text with its search hits, and the divider. Heights are cached per segment and width.
class TranscriptRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    TranscriptRowDelegate(NoteDetailLogic* logic, TranscriptListModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// The parts of segment `segmentIndex`'s row laid out in `rect`.
    [[nodiscard]] SegmentRowParts partsOf(int segmentIndex, const QRect& rect) const;
    /// The header row's height (the header widget's).
    void setHeaderHeight(int height) { _headerHeight = height; }
    /// The rows' width (the list's viewport): heights and layouts are made for it.
    void setRowWidth(int width) { _rowWidth = std::max(80, width); }
    [[nodiscard]] int rowWidth() const { return _rowWidth; }
    /// Forgets the cached heights (names, switches or hits changed).
    void invalidate() { _heights.clear(); }

private:
    [[nodiscard]] int speakerLineHeight(int segmentIndex) const;
    [[nodiscard]] std::shared_ptr<QTextLayout> layoutText(int segmentIndex, int width, bool current) const;

    QPointer<NoteDetailLogic> _logic;
    TranscriptListModel* _model;
    int _headerHeight = 0;
    int _rowWidth = 400;
    mutable QHash<int, int> _heights;
    mutable int _heightsWidth = -1;
};

}  // namespace vorlen::detail::ui
