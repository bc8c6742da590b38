/*
 * Builds two parts of a detail page. DetailHeader is a fixed bar whose back button carries the
 * page title, with a refresh control beside it. SlidingRemarkTags is a strip with a remark line
 * above a row of tags, each in a SidewaysScroll, that opens and closes by animating its own
 * maximum height. setContent fills the strip and sets its height at once, while setOpen animates
 * towards the height that openHeight works out from the visible lines.
 */
#include "discovery/ui/detail_page_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "controls/ui/refresh_control.h"
#include "controls/ui/window_buttons_reserve.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::discovery::ui {

namespace {

/// One line that scrolls sideways when it is wider than the page: the wheel (either way) or a
/// touchpad's sideways swipe moves it; no bar is drawn.
class SidewaysScroll final : public QScrollArea {
public:
    SidewaysScroll(QWidget* line, int height, QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("sidewaysScroll"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the line fill the viewport when it is short and keep its minimum width when it is
        // long, which is what gives the hidden bar a range.
        setWidgetResizable(true);
        setFixedHeight(height);
        setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        setWidget(line);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        // A sideways movement wins over a vertical one. A usual wheel notch of 120 moves the line
        // by 60 pixels, towards the start when positive; the bar clamps the value at both ends.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        QScrollBar* bar = horizontalScrollBar();
        if (step == 0 || bar->maximum() == 0) {
            // With nothing to scroll the event is left to the parent, so the wheel still works for
            // a page around this line.
            event->ignore();
            return;
        }
        bar->setValue(bar->value() - step / 2);
        event->accept();
    }
};

}  // namespace

DetailHeader::DetailHeader(const QString& title, std::function<void()> onBack,
                           std::function<void()> onRefresh, std::function<bool()> busy, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("detailHeader"));
    setFixedHeight(52);
    const Theme& theme = Theme::current();
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 0, 0, 0);
    _row->setSpacing(8);
    controls::WindowButtonsReserve::keepClear(this);
    _back = new QPushButton(title, this);
    _back->setIcon(
        QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_arrowLeft.svg"), QSize(16, 16), 2.0)));
    _back->setIconSize(QSize(16, 16));
    _back->setObjectName(QStringLiteral("detailBack"));
    _back->setFlat(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFont(theme.font(theme.fonts.large, true));
    // The ground is the field colour at an alpha of 178 out of 255, about 70 percent. The style
    // sheet needs the channels one by one for that.
    _back->setStyleSheet(
        QStringLiteral("QPushButton#detailBack { background: rgba(%1,%2,%3,178); border-radius: "
                       "6px; padding: 6px 12px; text-align: left; }")
            .arg(theme.colors.fieldBackground.red())
            .arg(theme.colors.fieldBackground.green())
            .arg(theme.colors.fieldBackground.blue()));
    // A long title stops widening the button here, so it cannot push the refresh control further
    // along.
    _back->setMaximumWidth(360);
    connect(_back, &QPushButton::clicked, this, [onBack = std::move(onBack)] {
        // Calling an empty std::function throws, so a header without a back action has to be
        // checked for.
        if (onBack) {
            onBack();
        }
    });
    _refresh = new controls::RefreshControl(std::move(onRefresh), std::move(busy), this);
    _row->addWidget(_back);
    _row->addWidget(_refresh);
    _row->addStretch(1);
}

void DetailHeader::setTitle(const QString& title) {
    _back->setText(title);
}

void DetailHeader::refresh() {
    _refresh->refresh();
}

SlidingRemarkTags::SlidingRemarkTags(bool open, QWidget* parent) : QWidget(parent), _open(open) {
    setObjectName(QStringLiteral("remarkAndTags"));
    const Theme& theme = Theme::current();
    // The content is a plain child and not in a layout of this widget: when the strip shrinks, the
    // content is clipped and not squeezed. Its width is therefore set by hand in resizeEvent and
    // its height in setContent.
    _content = new QWidget(this);
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    _remark = plainLabel(_content);
    _remark->setObjectName(QStringLiteral("themeRemark"));
    _remark->setFont(theme.font(theme.fonts.caption));
    _remark->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.secondaryText.name()));
    _remark->setFixedHeight(18);
    _remarkScroll = new SidewaysScroll(_remark, 18, _content);
    // Needs no parent here: setWidget in SidewaysScroll hands it to the scroll area, which then
    // owns it.
    _tagRow = new QWidget();
    _tagRow->setFixedHeight(34);
    _tagLayout = new QHBoxLayout(_tagRow);
    _tagLayout->setContentsMargins(0, 0, 0, 0);
    _tagLayout->setSpacing(6);
    _tagScroll = new SidewaysScroll(_tagRow, 34, _content);
    column->addWidget(_remarkScroll);
    column->addWidget(_tagScroll);
    // sizeHint reports the maximum height, so a layout around the strip follows it as the
    // animation changes it.
    _animation = new QPropertyAnimation(this, "maximumHeight", this);
    _animation->setDuration(kAnimationMs);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Starts from an empty strip, with both lines hidden and an open height of 0.
    setContent({}, {});
}

QString SlidingRemarkTags::oneLineRemark(const QString& remark) {
    QString line = remark;
    // Replaces a line break by a visible backslash and n, so three characters such as a, break, b
    // become four and the label stays one line high.
    return line.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
}

void SlidingRemarkTags::setContent(const QString& remark, const QStringList& tags) {
    _remark->setText(oneLineRemark(remark));
    _remarkScroll->setVisible(!remark.isEmpty());
    // Deleting the chips also takes their items out of the layout. The loop below removes what is
    // left, chiefly the closing stretch, which would otherwise pile up with each call.
    qDeleteAll(_chips);
    _chips.clear();
    while (QLayoutItem* item = _tagLayout->takeAt(0)) {
        delete item;
    }
    const Theme& theme = Theme::current();
    for (const QString& tag : tags) {
        QLabel* chip = plainLabel(QStringLiteral("#") + tag, _tagRow);
        chip->setObjectName(QStringLiteral("themeTag"));
        chip->setFont(theme.font(theme.fonts.caption));
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 6px;")
                                .arg(theme.colors.blue.name(), theme.colors.blue.lighter(185).name()));
        _tagLayout->addWidget(chip);
        _chips.append(chip);
    }
    // Takes the spare width, so a few tags stay together on the left.
    _tagLayout->addStretch(1);
    _tagScroll->setVisible(!tags.isEmpty());
    // Comes after both lines are shown or hidden, since hidden ones do not count in the size hint.
    _content->setFixedHeight(_content->sizeHint().height());
    setMinimumHeight(0);
    // New content takes its height without animation; a closed strip stays at 0.
    setMaximumHeight(_open ? openHeight() : 0);
}

void SlidingRemarkTags::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _content->setFixedWidth(width());
}

QSize SlidingRemarkTags::sizeHint() const {
    // The height is the animated limit and not that of the content, so a closed strip asks for no
    // room.
    return QSize(_content->sizeHint().width(), maximumHeight());
}

int SlidingRemarkTags::openHeight() const {
    // isVisibleTo asks whether a line would show if the content did. isVisible would be false
    // while the page is still hidden and give 0. Both lines make 18 + 34 = 52, tags alone 34.
    return (_remarkScroll->isVisibleTo(_content) ? _remarkScroll->height() : 0) +
           (_tagScroll->isVisibleTo(_content) ? _tagScroll->height() : 0);
}

void SlidingRemarkTags::setOpen(bool open) {
    if (_open == open) {
        return;
    }
    _open = open;
    // The content's top stays put: closing clips it from the bottom up.
    _animation->stop();
    // Starts at the present height and not at a fixed end, so a change of direction midway does
    // not jump: closing at 20 of 52 runs from 20 to 0.
    _animation->setStartValue(maximumHeight());
    _animation->setEndValue(open ? openHeight() : 0);
    _animation->start();
}

}  // namespace vorlen::discovery::ui
