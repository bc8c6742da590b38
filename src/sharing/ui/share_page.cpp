/*
 * Builds the share picture dialog's content and the strip of template tiles in it. SharePageState
 * holds what is chosen: a tile click or the header toggle only changes the state, and its changed
 * signal leads to refresh(), which redraws the toggle icon, the marked tile and the card from it.
 * The three buttons hand the card or the note to ShareHelper through a debouncer. The card and the
 * picker depend on the state, so they are built after it and deleted before it.
 */
#include "sharing/ui/share_page.h"

#include "sharing/ui/share_helper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/tooltips.h"
#include "foundation/debounce.h"
#include "foundation/theme.h"
#include "foundation/ui/svg_assets.h"
#include "notes/utils/content_bean_ext.h"
#include "sharing/ui/share_card.h"

namespace vorlen::sharing {

namespace {

constexpr int kPanelWidth = 560;
// About one frame at 60 Hz: the wait before scrolling after a click, and between tries while the
// strip has no layout yet.
constexpr int kFrameMs = 16;

// The icon is always made from local data, so building the strip never waits for a download. A
// network template shows a plain block, in the fallback colour if it has no gradient colours.
QIcon tileIcon(const ShareTemplateOption& option) {
    if (option.isNetworkThumbnail()) {
        // A picture the view would load from the network: the template's first colour stands in.
        QPixmap block(TemplatePickerGeometry::kTile, TemplatePickerGeometry::kTile);
        block.fill(option.style.gradientColors.isEmpty() ? Theme::current().colors.shareTileFallback
                                                         : option.style.gradientColors.first());
        return QIcon(block);
    }
    return QIcon(SvgAssets::pixmap(QStringLiteral("assets/image/") + option.thumbnailPath,
                                   QSize(TemplatePickerGeometry::kTile, TemplatePickerGeometry::kTile)));
}

}  // namespace

// Tile i stands for option i throughout, so the tiles must be added in the order of the options.
// The callback may be empty; the click handler checks for that.
ShareTemplateWidget::ShareTemplateWidget(QList<ShareTemplateOption> options, int selected,
                                         std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _selected(selected), _onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("shareTemplatePicker"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The tile, the strip's margins of 8 above and below, and 12 more where the horizontal bar can
    // sit: a tile of 76 gives 76 + 16 + 12 = 104.
    _scroll->setFixedHeight(TemplatePickerGeometry::kTile + 2 * 8 + 12);
    auto* strip = new QWidget(_scroll);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(TemplatePickerGeometry::kInset, 8, TemplatePickerGeometry::kInset, 8);
    row->setSpacing(TemplatePickerGeometry::kGap);
    const QColor brand = Theme::current().colors.brandGreen;
    for (int i = 0; i < _options.size(); ++i) {
        auto* tile = new QToolButton(strip);
        tile->setObjectName(QStringLiteral("shareTemplateTile"));
        tile->setFixedSize(TemplatePickerGeometry::kTile, TemplatePickerGeometry::kTile);
        tile->setIcon(tileIcon(_options.at(i)));
        // Smaller by the 2 px border on both sides, so a tile of 76 holds an icon of 72. The
        // unchecked border is transparent but just as wide, which keeps the icon in place when the
        // tile is checked.
        tile->setIconSize(QSize(TemplatePickerGeometry::kTile - 4, TemplatePickerGeometry::kTile - 4));
        tile->setCheckable(true);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setStyleSheet(QStringLiteral("QToolButton{border:2px solid transparent;border-radius:6px;}"
                                           "QToolButton:checked{border:2px solid %1;}")
                                .arg(brand.name()));
        connect(tile, &QToolButton::clicked, this, [this, i] {
            // A checkable button flips itself on a click, so clicking the chosen tile again would
            // uncheck it. Marking it here first puts the check back, whatever the callback does.
            setSelected(i);
            if (_onSelect) {
                _onSelect(i);
            }
            QTimer::singleShot(kFrameMs, this, [this] { scrollToSelected(); });
        });
        row->addWidget(tile);
        _tiles.append(tile);
    }
    _scroll->setWidget(strip);
    _scroll->setWidgetResizable(false);
    // The scroll area does not resize the strip, so the strip takes its full width from the tiles
    // here; what exceeds the viewport becomes the scroll range.
    strip->adjustSize();
    outer->addWidget(_scroll);
    setSelected(_selected);
}

// Only moves the check mark: it neither calls _onSelect nor scrolls, so SharePage::refresh() can
// call it without starting another state change. An index outside the list leaves no tile checked.
void ShareTemplateWidget::setSelected(int index) {
    _selected = index;
    for (int i = 0; i < _tiles.size(); ++i) {
        _tiles.at(i)->setChecked(i == index);
    }
}

void ShareTemplateWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs from the event loop, once the show event has been handled, as the strip may have no
    // final size during it.
    QTimer::singleShot(0, this, [this] { scrollToSelected(); });
}

void ShareTemplateWidget::scrollToSelected(int attempt) {
    // A hidden picker gives up here instead of retrying; the next showEvent() starts over.
    if (!isVisible() || _options.isEmpty()) {
        return;
    }
    QScrollBar* bar = _scroll->horizontalScrollBar();
    const int viewport = _scroll->viewport()->width();
    // A strip wider than the viewport with a scroll maximum of 0 means the bar's range is not set
    // yet, and setValue() would be clamped to 0. A strip that fits also has maximum 0 but passes.
    // The first try is attempt 0 and the last is 12, so the retries span about 12 * 16 = 192 ms.
    if (viewport <= 0 || (_scroll->widget()->width() > viewport && bar->maximum() == 0)) {
        if (attempt < 12) {
            QPointer<ShareTemplateWidget> self(this);
            QTimer::singleShot(kFrameMs, this, [self, attempt] {
                if (self) {
                    self->scrollToSelected(attempt + 1);
                }
            });
        }
        return;
    }
    bar->setValue(
        TemplatePickerGeometry::offsetFor(_selected, int(_options.size()), viewport, bar->maximum()));
}

// _state is built from _services, not from the parameter, which has been moved from by then. This
// relies on _services being declared before _state in the class.
SharePage::SharePage(const ContentBean& note, ShareServices services, QWidget* parent)
    : QWidget(parent), _note(note), _services(std::move(services)), _state(note, _services.page) {
    setObjectName(QStringLiteral("sharePage"));
    setFixedWidth(kPanelWidth);
    const ThemeColors& colors = Theme::current().colors;
    // Comes before the card and the picker, which take their first values from the state. The
    // changed signal is not connected yet; the refresh() at the end picks up what start() altered.
    _state.start();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* title = new QHBoxLayout();
    title->addWidget(controls::dialog_parts::text(QStringLiteral("分享笔记图片"), 16, QFont::Bold,
                                                  colors.primaryText, this));
    title->addStretch();
    auto* close =
        controls::dialog_parts::iconButton(QStringLiteral("assets/svg/ic_closeWindow.svg"), 14, this);
    close->setObjectName(QStringLiteral("sharePageClose"));
    connect(close, &QPushButton::clicked, this, &SharePage::closeRequested);
    title->addWidget(close);
    column->addLayout(title);

    auto* preview = new QScrollArea(this);
    preview->setObjectName(QStringLiteral("sharePreview"));
    preview->setFrameShape(QFrame::NoFrame);
    preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    preview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    preview->setMinimumHeight(360);
    // Made without a parent: setWidget() below gives it to the scroll area. The card follows
    // _state by reference, so the state must outlive it.
    _card = new ShareCard(_state, _services.link.userName, _services.card);
    preview->setWidget(_card);
    column->addWidget(preview, 1);

    auto* toggle = new QToolButton(this);
    toggle->setObjectName(QStringLiteral("shareHeaderToggle"));
    controls::selfTooltip(toggle, QStringLiteral("隐藏头像昵称"), controls::ExtendedTooltipPosition::left);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setAutoRaise(true);
    _toggle = toggle;
    connect(toggle, &QToolButton::clicked, this, [this] { _state.setHideHeader(!_state.hideHeader()); });
    auto* toggleRow = new QHBoxLayout();
    toggleRow->addStretch();
    toggleRow->addWidget(toggle);
    column->addLayout(toggleRow);

    _picker = new ShareTemplateWidget(
        _state.options(), _state.selectedIndex(), [this](int i) { _state.setTemplateIndexSelect(i); }, this);
    column->addWidget(_picker);

    auto* buttons = new QHBoxLayout();
    const bool audio = notes::ContentBeanExt::isAudioNote(note);
    // Creates one of the three action buttons and adds it to the row with stretch 1, so they share
    // the width evenly.
    const auto button = [this, buttons](const QString& label, const QString& icon, const QString& name) {
        auto* b = new QPushButton(QIcon(SvgAssets::pixmap(icon, QSize(18, 18))), label, this);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b, 1);
        return b;
    };
    _save = button(QStringLiteral("下载图片"), QStringLiteral("assets/svg/ic_share_download_img.svg"),
                   QStringLiteral("shareSave"));
    _copy = button(QStringLiteral("复制图片"), QStringLiteral("assets/svg/ic_copy.svg"),
                   QStringLiteral("shareCopy"));
    // Only the label depends on the kind of note; the click handler is the same for both.
    _link = button(audio ? QStringLiteral("分享链接") : QStringLiteral("复制分享链接"),
                   QStringLiteral("assets/svg/ic_by_quote.svg"), QStringLiteral("shareLink"));
    column->addLayout(buttons);
    DioManager* client = _services.page.client;
    connect(_save, &QPushButton::clicked, this, [this, client] {
        // debouncerClick() may return nothing, and then the click is dropped. Each of the three
        // actions passes its own key.
        if (auto run = debouncerClick([this, client] { (void)ShareHelper::saveImageToLocal(_card, client); },
                                      QStringLiteral("saveImageToLocal"))) {
            (*run)();
        }
    });
    connect(_copy, &QPushButton::clicked, this, [this, client] {
        if (auto run =
                debouncerClick([this, client] { (void)ShareHelper::copyImageToClipboard(_card, client); },
                               QStringLiteral("copyImageToClipboard"))) {
            (*run)();
        }
    });
    connect(_link, &QPushButton::clicked, this, [this] {
        if (auto run =
                debouncerClick([this] { (void)ShareHelper::openShareLinkDialog(window(), _note, _services); },
                               QStringLiteral("shareLinkClick"))) {
            (*run)();
        }
    });
    connect(&_state, &SharePageState::changed, this, &SharePage::refresh);
    refresh();
}

// Members are destroyed after this body but before QWidget deletes its children, hence the
// explicit deletes. A deleted child leaves its parent's list, so it is not deleted a second time.
SharePage::~SharePage() {
    // The card and the picker read the state, which goes before the children would.
    delete _card;
    delete _picker;
}

// Reads everything from the state, so it can run at any time after the constructor has made the
// toggle, the picker and the card. The card is rebuilt on every change, even if only the header
// was toggled.
void SharePage::refresh() {
    _toggle->setIcon(QIcon(
        SvgAssets::pixmap(_state.hideHeader() ? QStringLiteral("assets/image/ic_share_hide_header.png")
                                              : QStringLiteral("assets/image/ic_share_not_hide_header.png"),
                          QSize(24, 24))));
    _picker->setSelected(_state.selectedIndex());
    _card->rebuild();
}

}  // namespace vorlen::sharing
