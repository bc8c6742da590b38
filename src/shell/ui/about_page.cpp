/*
 * Builds the about page, whose picture grids reflow with the window width, and a static splash
 * page. The about page creates its pictures once in the constructor but leaves them out of the
 * grids and hides the column. Showing the page installs a filter on the top-level window and
 * triggers the first layout; later window resizes go through the same layout step, which picks a
 * width, places the pictures and reveals the column.
 */
#include "shell/ui/about_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "shell/ui/shell_icons.h"

namespace vorlen {

namespace {

QLabel* picture(const QString& asset, QSize size, QWidget* parent) {
    auto* label = plainLabel(parent);
    label->setObjectName(asset);
    label->setFixedSize(size);
    label->setPixmap(shellIcon(asset, size));
    return label;
}

QLabel* greyText(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setFont(Theme::current().font(14));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::current().colors.secondaryText)));
    return label;
}

}  // namespace

// The widths fit whole rows of 284-pixel cards with gaps of 10: three need 3 * 284 + 2 * 10 = 872,
// two need 578 and one needs 284. Each threshold is 99 above its width. Below 383 the previous
// width is kept, so the cards do not shrink.
double AboutPage::contentWidthFor(double width, double last) {
    if (width >= 971) {
        return 872;
    }
    if (width >= 677) {
        return 578;
    }
    if (width >= 383) {
        return 284;
    }
    return last;
}

AboutPage::AboutPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aboutPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    // Created without a parent; the scroll area takes ownership in setWidget below.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 0, 24, 24);
    column->setSpacing(0);
    auto* title = plainLabel(QStringLiteral("Vorlen多端"), content);
    title->setFont(Theme::current().font(16, true));
    title->setFixedHeight(60);
    column->addWidget(title);

    _column = new QWidget(content);
    auto* inner = new QVBoxLayout(_column);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(greyText(QStringLiteral("手机、pad扫码 下载Vorlen"), _column));
    inner->addSpacing(12);
    _cards = new QGridLayout;
    _cards->setSpacing(10);
    for (const char* asset : {"assets/app_brands/ios_bg.png", "assets/app_brands/android_bg.png",
                              "assets/app_brands/xiaochengxu_bg.png"}) {
        _cardWidgets << picture(QString::fromLatin1(asset), QSize(284, 194), _column);
    }
    inner->addLayout(_cards);
    inner->addSpacing(24);
    inner->addWidget(greyText(QStringLiteral("您也可以前往各大应用商店进行下载"), _column));
    inner->addSpacing(12);
    auto* panel = new QWidget(_column);
    panel->setObjectName(QStringLiteral("aboutStorePanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The name selector limits the rule to the panel; a bare rule would also style the pictures
    // inside it.
    panel->setStyleSheet(QStringLiteral("#aboutStorePanel { background: %1; border-radius: 6px; }")
                             .arg(Theme::css(Theme::current().colors.fieldBackground)));
    _stores = new QGridLayout(panel);
    for (const char* asset :
         {"assets/app_brands/huawei.png", "assets/app_brands/xiaomi.png", "assets/app_brands/oppo.png",
          "assets/app_brands/vivo.png", "assets/app_brands/ios.png", "assets/app_brands/yingyonbao.png"}) {
        _storeWidgets << picture(QString::fromLatin1(asset), QSize(140, 48), panel);
    }
    inner->addWidget(panel);
    column->addWidget(_column, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(content);
    // Hidden until didChangeWidth has a positive width and has filled the grids.
    _column->hide();
}

int AboutPage::cardsPerRow() const {
    return _contentWidth >= 872 ? 3 : _contentWidth >= 578 ? 2 : 1;
}

void AboutPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on show, when the page sits in its final window. Qt does not register the same filter
    // twice, so showing the page again does not double the resize handling.
    if (QWidget* w = window()) {
        w->installEventFilter(this);
    }
    didChangeWidth();
}

bool AboutPage::eventFilter(QObject* watched, QEvent* event) {
    // Follows the top-level window rather than this page, because the width steps are based on the
    // window's width.
    if (watched == window() && event->type() == QEvent::Resize) {
        didChangeWidth();
    }
    return QWidget::eventFilter(watched, event);
}

void AboutPage::didChangeWidth() {
    const double next = contentWidthFor(window()->width(), _contentWidth);
    // The visibility test matters on the first pass: an unchanged width must not skip the layout
    // while the column is still hidden.
    if (next == _contentWidth && _column->isVisible()) {
        return;
    }
    _contentWidth = next;
    if (_contentWidth <= 0) {
        return;
    }
    _column->setFixedWidth(static_cast<int>(_contentWidth));
    const int perRow = cardsPerRow();
    for (int i = 0; i < _cardWidgets.size(); ++i) {
        // Adding a picture the grid already holds moves it to the new cell. With two per row,
        // index 2 lands in row 1, column 0.
        _cards->addWidget(_cardWidgets[i], i / perRow, i % perRow);
    }
    // Integer division gives 852 / 150 = 5 stores per row at width 872, 558 / 150 = 3 at 578 and
    // 264 / 150 = 1 at 284. The lower bound of 1 keeps the divisions below from dividing by zero.
    const int storesPerRow = std::max(1, static_cast<int>(_contentWidth - 20) / 150);
    for (int i = 0; i < _storeWidgets.size(); ++i) {
        _stores->addWidget(_storeWidgets[i], i / storesPerRow, i % storesPerRow);
    }
    _column->show();
}

SplashPage::SplashPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("splashPage"));
    auto* column = new QVBoxLayout(this);
    // This stretch and the equal one after the mark centre it vertically in the space above the
    // footer.
    column->addStretch(1);
    auto* mark = plainLabel(this);
    mark->setPixmap(shellIcon(QStringLiteral("assets/logo.ico"), QSize(60, 60)));
    column->addWidget(mark, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* footer = plainLabel(QStringLiteral("Vorlen · 记录每一个灵感"), this);
    footer->setFont(Theme::current().font(12));
    footer->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    column->addWidget(footer, 0, Qt::AlignHCenter);
    column->addSpacing(24);
}

}  // namespace vorlen
