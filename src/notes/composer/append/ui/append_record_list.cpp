/*
 * Shows a note's append records as a column of cards that can be cut short, with a fade over the
 * cut and a button to open or close the list. AppendRecordListRules decides which records are
 * shown, how many cards are built and where the parts go, and it also holds the expanded state by
 * note id. A change of state or of the parent note goes through rebuild(), which recreates the
 * cards and ends in relayout(); a resize runs relayout() alone.
 */
#include "notes/composer/append/ui/append_record_list.h"

#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "notes/composer/append/append_record_list_rules.h"

namespace vorlen::notes {

namespace {

/// The white fade over the cut part of a collapsed list.
class FadeStrip final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The surface colour runs from 0.1 opacity at the top to 0.9 at the bottom, so the cards seem
    // to dissolve towards the cut.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, ThemeColors::withAlpha(Theme::current().colors.surface, 0.1));
        g.setColorAt(1, ThemeColors::withAlpha(Theme::current().colors.surface, 0.9));
        p.fillRect(rect(), g);
    }
};

}  // namespace

AppendRecordList::AppendRecordList(ContentBean parentNote, AppendRecordCardDeps deps, double textScale,
                                   QWidget* parent)
    : QWidget(parent),
      _parentNote(std::move(parentNote)),
      _deps(std::move(deps)),
      _lineHeight(AppendRecordListRules::lineHeight(textScale)) {
    setObjectName(QStringLiteral("appendRecordList"));
    _column = new QWidget(this);
    _cards = new QVBoxLayout(_column);
    _cards->setContentsMargins(0, 0, 0, 0);
    _cards->setSpacing(8);
    _fade = new FadeStrip(this);
    _button = new QToolButton(this);
    _button->setObjectName(QStringLiteral("appendRecordExpand"));
    _button->setAutoRaise(true);
    _button->setCursor(Qt::PointingHandCursor);
    QPalette pal = _button->palette();
    pal.setColor(QPalette::ButtonText, Theme::current().colors.closeIcon);
    _button->setPalette(pal);
    connect(_button, &QToolButton::clicked, this, [this] { expanded() ? collapseList() : expand(); });
    rebuild();
}

// Looks at direct children only, so widgets nested inside a card are not searched.
QList<AppendRecordCard*> AppendRecordList::cards() const {
    return _column->findChildren<AppendRecordCard*>(QString(), Qt::FindDirectChildrenOnly);
}

QToolButton* AppendRecordList::expandButton() const {
    // isVisible() is also false while a parent is hidden, so null is returned before the list is
    // on screen, whether or not the records fit.
    return _button->isVisible() ? _button : nullptr;
}

// The state is not a member: another list built for the same note id reads the same value.
bool AppendRecordList::expanded() const {
    return AppendRecordListRules::isExpanded(_parentNote.unique_id.value_or(QString()));
}

void AppendRecordList::expand() {
    AppendRecordListRules::setExpanded(_parentNote.unique_id.value_or(QString()), true);
    rebuild();
}

void AppendRecordList::collapseList() {
    AppendRecordListRules::setExpanded(_parentNote.unique_id.value_or(QString()), false);
    rebuild();
}

// Ignores names of other notes, and does nothing when this list is already collapsed, which spares
// a rebuild.
void AppendRecordList::onCollapseEvent(const QString& appendUniqueId) {
    if (appendUniqueId == AppendRecordListRules::appendUniqueId(_parentNote) && expanded()) {
        collapseList();
    }
}

void AppendRecordList::setParentNote(const ContentBean& parentNote) {
    _parentNote = parentNote;
    rebuild();
}

// Deletes every card and builds new ones, so pointers taken from cards() are invalid afterwards.
void AppendRecordList::rebuild() {
    while (QLayoutItem* item = _cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<ContentBean> shown = AppendRecordListRules::shownRecords(_parentNote);
    const int count = AppendRecordListRules::builtCount(int(shown.size()), expanded());
    AppendRecordCardDeps deps = _deps;
    // Taken from `_deps`, which keeps the holder's own callback. Only the local copy is wrapped,
    // so the wrappers do not pile up with each rebuild.
    const auto outer = _deps.parentChanged;
    deps.parentChanged = [this, outer](const ContentBean& parent) {
        // The card that asked is deleted by the rebuild: leave its call stack first.
        QMetaObject::invokeMethod(
            this, [this, parent] { setParentNote(parent); }, Qt::QueuedConnection);
        // The holder is told at once, before the queued setParentNote() has run, so at this point
        // the list still shows the old cards.
        if (outer) {
            outer(parent);
        }
    };
    for (int i = 0; i < count; ++i) {
        _cards->addWidget(new AppendRecordCard(_parentNote, shown[i], deps, _column));
    }
    setVisible(!shown.isEmpty());
    relayout();
}

void AppendRecordList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Measures the cards at the current width and places column, fade and button by the geometry
// computed from that. The width has to be fixed first, as the cards' height can depend on it.
void AppendRecordList::relayout() {
    const int w = width();
    _column->setFixedWidth(std::max(0, w));
    _column->adjustSize();
    _contentHeight = _column->sizeHint().height();
    const bool open = expanded();
    const AppendRecordListRules::Geometry g =
        AppendRecordListRules::geometry(_contentHeight, open, _lineHeight);
    _button->setText(open ? QStringLiteral("  收起追记") : QStringLiteral("  全部追记"));
    _button->setVisible(g.buttonShown);
    _column->setGeometry(0, 0, w, _contentHeight);
    _fade->setGeometry(0, g.fadeTop, w, g.fadeHeight);
    _fade->setVisible(g.fadeHeight > 0);
    _button->setGeometry(0, g.buttonTop, w, g.buttonHeight);
    // Stacking order: the fade lies over the cards, and the button is raised after it so that it
    // is not covered.
    _fade->raise();
    const int height = g.height;
    _button->raise();
    // Changing the height brings another resizeEvent() and with it another relayout(). The width
    // is unchanged then, so the same height comes out and the cycle ends.
    setFixedHeight(height);
}

}  // namespace vorlen::notes
