/*
 * Draws live transcript rows and keeps the list scrolled to its end. The delegate turns a row's
 * runs into one wrapped text layout, which `sizeHint` uses to measure and `paint` to draw, so both
 * must see the same width and font. The view moves its vertical scroll bar with one animation;
 * `followEnd` restarts it towards the newest end, and a forced follow checks the distance again
 * when the animation finishes.
 */
#include "voice/ui/live_transcript_view.h"

#include <QHeaderView>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include "foundation/theme.h"

namespace vorlen::voice::ui {
namespace {

struct Run {
    QString text;
    bool tentative = false;
};

QList<Run> runsOf(const QModelIndex& index) {
    QList<Run> out;
    // Anything that is not a {text, tentative} pair is skipped, so a row without run data gives an
    // empty list and no sentence.
    for (const QVariant& v : index.data(kRunsRole).toList()) {
        const QVariantList pair = v.toList();
        if (pair.size() == 2) {
            out.append({pair.at(0).toString(), pair.at(1).toBool()});
        }
    }
    return out;
}

/// The sentence laid out at `width`, tentative runs grey; its height in `height`.
void layoutSentence(QTextLayout& layout, const QList<Run>& runs, int width, qreal& height) {
    // The runs become one string with a colour range for each, so lines wrap across run borders:
    // "ab" and "cde" give "abcde" with ranges 0, length 2, and 2, length 3.
    QString text;
    QList<QTextLayout::FormatRange> formats;
    const Theme& theme = Theme::current();
    for (const Run& r : runs) {
        QTextLayout::FormatRange range;
        range.start = int(text.size());
        range.length = int(r.text.size());
        range.format.setForeground(r.tentative ? theme.colors.tertiaryText : theme.colors.primaryText);
        formats.append(range);
        text += r.text;
    }
    layout.setText(text);
    layout.setFont(LiveTranscriptDelegate::sentenceFont());
    layout.setFormats(formats);
    QTextOption option;
    // Breaks inside a word when no word boundary fits, so a long unbroken text can't run out of
    // the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
}

}  // namespace

LiveTranscriptDelegate::LiveTranscriptDelegate(QTreeView* view) : QStyledItemDelegate(view), _view(view) {}

QFont LiveTranscriptDelegate::timeFont() {
    return Theme::current().font(12);
}

QFont LiveTranscriptDelegate::sentenceFont() {
    return Theme::current().font(14);
}

// The column's width comes first because the option's rectangle need not hold the row's real width
// while a size is being asked for. A column of 300 leaves 300 - 2 * 16 = 268 for text; the result
// is at least 1.
int LiveTranscriptDelegate::textWidth(const QStyleOptionViewItem& option) const {
    const int column = _view ? _view->columnWidth(0) : 0;
    const int width = column > 0 ? column : option.rect.width();
    return std::max(1, width - 2 * kSide);
}

QSize LiveTranscriptDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QTextLayout layout;
    qreal sentence = 0;
    layoutSentence(layout, runsOf(index), textWidth(option), sentence);
    const int time = QFontMetrics(timeFont()).height();
    // The sentence height is rounded up so that its last line isn't cut: a time line of 15 and a
    // sentence of 33.2 give 8 + 15 + 4 + 34 + 8 = 69.
    return {textWidth(option) + 2 * kSide, kTop + time + kGap + int(std::ceil(sentence)) + kBottom};
}

void LiveTranscriptDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    // The base class's painting is not called, so the row's background has to be filled here,
    // before the text. An empty brush, as left on a row that lost its highlight, fills nothing.
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>() && background.value<QBrush>().style() != Qt::NoBrush) {
        painter->fillRect(option.rect, background.value<QBrush>());
    }
    const QRect r = option.rect.adjusted(kSide, kTop, -kSide, -kBottom);
    const QFontMetrics timeMetrics(timeFont());
    painter->setFont(timeFont());
    painter->setPen(Theme::current().colors.secondaryText);
    painter->drawText(QRect(r.left(), r.top(), r.width(), timeMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(kTimeRole).toString());
    QTextLayout layout;
    qreal height = 0;
    layoutSentence(layout, runsOf(index), textWidth(option), height);
    layout.draw(painter, QPointF(r.left(), r.top() + timeMetrics.height() + kGap));
    painter->restore();
}

LiveTranscriptView::LiveTranscriptView(QWidget* parent)
    : QTreeView(parent), _animation(new QPropertyAnimation(verticalScrollBar(), "value", this)) {
    _animation->setObjectName(QStringLiteral("transcriptFollow"));
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new LiveTranscriptDelegate(this));
    // Qt emits `finished` when the animation reaches its end, not when `followEnd` stops it midway
    // to restart it.
    connect(_animation, &QPropertyAnimation::finished, this, [this] {
        if (!_forced) {
            return;
        }
        // Reset before the check, as `followEnd(true)` sets it again. Rows that arrived meanwhile
        // can thus cause another round, until the gap is 20 px or less.
        _forced = false;
        executeDelayedItemsLayout();
        QScrollBar* bar = verticalScrollBar();
        if (bar->maximum() - bar->value() > kForcedSlack) {
            followEnd(true);
        }
    });
}

bool LiveTranscriptView::nearEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    // While the animation runs the bar still lags behind the end, and its distance says nothing
    // about the reader. At rest, 149 px short is near and 150 is not.
    return _animation->state() == QAbstractAnimation::Running ||
           bar->maximum() - bar->value() < kFollowDistance;
}

void LiveTranscriptView::followEnd(bool force) {
    // The rows just changed: their heights count before the end is known.
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        return;
    }
    // A plain follow that arrives during a forced one must not drop the pending check.
    _forced = _forced || force;
    // Restarted from the present position, since the maximum may have grown since the last start.
    _animation->stop();
    _animation->setStartValue(bar->value());
    _animation->setEndValue(bar->maximum());
    _animation->start();
}

void LiveTranscriptView::showEvent(QShowEvent* event) {
    // Run from the event loop, once the current show handling has returned; with `this` as context
    // it is dropped if the view is destroyed first.
    QTreeView::showEvent(event);
    // Shown for the first time, or again from the pill: the end, whatever the position.
    QTimer::singleShot(0, this, [this] { followEnd(true); });
}

}  // namespace vorlen::voice::ui
