#include "assistant/ui/assistant_popups_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

#include "assistant/assistant_view_rules.h"
#include "assistant/note_selection_controller.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_widgets.h"
#include "controls/read_only_text.h"
#include "controls/ui/build_text.h"
#include "controls/ui/check_controls.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "models/list_type.h"
#include "notes/ui/note_list_view.h"

namespace vorlen::assistant::ui {
namespace {

QWidget* headerRow(const QString& title, int titlePx, int closePx, QWidget* parent,
                   std::function<void()> close) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    QLabel* t = plainLabel(title, row);
    t->setObjectName(QStringLiteral("popupTitle"));
    t->setFont(Theme::current().font(titlePx, true));
    l->addWidget(t);
    l->addStretch(1);
    auto* x = new IconButton(QStringLiteral("assets/svg/ic_close.svg"), closePx, row);
    x->setObjectName(QStringLiteral("popupClose"));
    QObject::connect(x, &IconButton::clicked, row, std::move(close));
    l->addWidget(x);
    return row;
}

QWidget* divider(QWidget* parent) {
    auto* d = new QWidget(parent);
    d->setFixedHeight(1);
    d->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::css(Theme::current().colors.divider)));
    return d;
}

void panelLook(QWidget* panel, const QColor& fill) {
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(
        QStringLiteral("#%1{background:%2;border-radius:8px;border:1px solid %3;}")
            .arg(panel->objectName(), Theme::css(fill), Theme::css(Theme::current().colors.popupBorder)));
}

}  // namespace

// AssistantOverlay

AssistantOverlay::AssistantOverlay(QWidget* window, QWidget* panel, bool scrim)
    : QWidget(window), _panel(panel), _scrim(scrim) {
    setObjectName(QStringLiteral("assistantOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    _panel->setParent(this);
    window->installEventFilter(this);
    setGeometry(window->rect());
    place();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

void AssistantOverlay::placePanel(std::optional<QPoint> topLeft) {
    _at = topLeft;
    place();
}

void AssistantOverlay::place() {
    _panel->adjustSize();
    if (_at) {
        _panel->move(*_at);
    } else {
        const QSize s = _panel->size();
        _panel->move((width() - s.width()) / 2, (height() - s.height()) / 2);
    }
}

void AssistantOverlay::closeOverlay() {
    if (_closing) {
        return;
    }
    _closing = true;
    hide();
    Q_EMIT closed();
    close();
}

void AssistantOverlay::paintEvent(QPaintEvent*) {
    if (_scrim) {
        QPainter p(this);
        p.fillRect(rect(), Theme::current().colors.dialogScrim);
    }
}

void AssistantOverlay::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) {
        closeOverlay();
    }
}

void AssistantOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeOverlay();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool AssistantOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

// FloatingSelectionDialog

FloatingSelectionDialog::FloatingSelectionDialog(std::function<void()> onSelectFile,
                                                 std::function<void()> onSelectImage,
                                                 std::function<void()> onSelectNote, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("attachMenu"));
    setFixedWidth(kAttachMenuWidth);
    panelLook(this, Theme::current().colors.surface);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 4);
    column->setSpacing(0);
    auto* head = headerRow(QStringLiteral("选择文件"), 14, 16, this, [this] { Q_EMIT closeRequested(); });
    head->setContentsMargins(12, 0, 12, 8);
    column->addWidget(head);
    auto* line = divider(this);
    line->setContentsMargins(8, 0, 8, 0);
    column->addWidget(line);
    const QList<std::pair<QString, QString>> options{
        {QStringLiteral("选择文件"), QStringLiteral("assets/svg/ic_ai_file.svg")},
        {QStringLiteral("选择图片"), QStringLiteral("assets/svg/ic_ai_image.svg")},
        {QStringLiteral("选择笔记"), QStringLiteral("assets/svg/ic_ai_note_scope.svg")}};
    const QList<std::function<void()>> actions{std::move(onSelectFile), std::move(onSelectImage),
                                               std::move(onSelectNote)};
    for (int i = 0; i < options.size(); ++i) {
        auto* row = new ClickableBox(this);
        row->setObjectName(options.at(i).first);
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(12, 12, 12, 12);
        l->setSpacing(8);
        auto* tile = plainLabel(row);
        tile->setFixedSize(24, 24);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                                .arg(Theme::css(Theme::current().colors.fieldBackground)));
        tile->setPixmap(SvgAssets::pixmap(options.at(i).second, QSize(16, 16), devicePixelRatioF()));
        l->addWidget(tile);
        QLabel* label = plainLabel(options.at(i).first, row);
        label->setFont(Theme::current().font(14));
        l->addWidget(label, 1);
        const std::function<void()> act = actions.at(i);
        connect(row, &ClickableBox::clicked, this, [this, act, i] {
            Q_EMIT chosen(i);
            if (act) {
                act();
            }
        });
        column->addWidget(row);
    }
}

QWidget* FloatingSelectionDialog::option(const QString& label) const {
    return findChild<QWidget*>(label);
}

// ScopeSelectionWidget

ScopeSelectionWidget::ScopeSelectionWidget(AiAssistantBottomBarLogic* logic,
                                           std::function<void(const QString&)> sendAction, QWidget* parent)
    : QWidget(parent), _logic(logic), _sendAction(std::move(sendAction)) {
    setObjectName(QStringLiteral("scopeDialog"));
    setFixedWidth(260);
    panelLook(this, Theme::current().colors.surface);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);
    auto* head = headerRow(QStringLiteral("选择内容范围"), 16, 16, this, [this] { Q_EMIT closeRequested(); });
    head->setContentsMargins(16, 0, 16, 12);
    column->addWidget(head);
    column->addWidget(divider(this));
    struct Option {
        QString title;
        QString subtitle;
        QString icon;
        bool note;
    };
    const QList<Option> options{{QStringLiteral("我的笔记"), QStringLiteral("基于你的所有笔记来回答"),
                                 QStringLiteral("assets/svg/ic_ai_note_scope.svg"), true},
                                {QStringLiteral("全网搜索"), QStringLiteral("在整个互联网中搜索"),
                                 QStringLiteral("assets/svg/ic_ai_network.svg"), false}};
    for (const Option& o : options) {
        auto* row = new ClickableBox(this);
        row->setObjectName(o.note ? QStringLiteral("scopeNoteRow") : QStringLiteral("scopeNetworkRow"));
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(16, 16, 16, o.note ? 0 : 16);
        l->setSpacing(12);
        auto* tile = plainLabel(row);
        tile->setFixedSize(24, 24);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;")
                                .arg(Theme::css(Theme::current().colors.fieldBackground)));
        tile->setPixmap(SvgAssets::pixmap(o.icon, QSize(20, 20), devicePixelRatioF()));
        l->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        QLabel* t = plainLabel(o.title, row);
        t->setFont(Theme::current().font(14, true));
        texts->addWidget(t);
        QLabel* s = plainLabel(o.subtitle, row);
        s->setFont(Theme::current().font(12));
        s->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
        texts->addWidget(s);
        l->addLayout(texts, 1);
        const bool note = o.note;
        auto* sw = new controls::InternalSliderSwitch(
            false, [this, note](bool) { flip(note); }, {}, row);
        l->addWidget(sw);
        (note ? _note : _network) = sw;
        connect(row, &ClickableBox::clicked, this, [this, note] { flip(note); });
        column->addWidget(row);
        _rows << row;
    }
    follow();
}

QWidget* ScopeSelectionWidget::row(int index) const {
    return index >= 0 && index < _rows.size() ? _rows.at(index) : nullptr;
}

void ScopeSelectionWidget::flip(bool note) {
    if (!_logic) {
        return;
    }
    bool on = false;
    if (note) {
        on = !_logic->isScopeWholeNote();
        _logic->setScopeWholeNote(on);
    } else {
        on = !_logic->isScopeWholeNetwork();
        _logic->setScopeWholeNetwork(on);
    }
    if (_sendAction) {
        _sendAction(note ? (on ? QStringLiteral("0008") : QStringLiteral("0009"))
                         : (on ? QStringLiteral("0010") : QStringLiteral("0011")));
    }
    follow();
}

void ScopeSelectionWidget::follow() {
    if (_logic) {
        _note->setValue(_logic->isScopeWholeNote());
        _network->setValue(_logic->isScopeWholeNetwork());
    }
}

// NoteSelectionSheet

NoteSelectionSheet::NoteSelectionSheet(AssistantPageHost& host, NoteSelectionController& controller,
                                       std::function<void(const ContentAnalysiList&)> onConfirm,
                                       QWidget* parent)
    : QWidget(parent), _host(host), _controller(&controller), _onConfirm(std::move(onConfirm)) {
    setObjectName(QStringLiteral("noteSelectionSheet"));
    panelLook(this, Theme::current().colors.fieldBackground);
    const ThemeColors& c = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* head = headerRow(QStringLiteral("选择笔记"), 18, 24, this, [this] { Q_EMIT closeRequested(); });
    head->setFixedHeight(50);
    head->setContentsMargins(16, 0, 16, 0);
    column->addWidget(head);

    auto* searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("noteSearchBox"));
    searchBox->setFixedHeight(34);
    searchBox->setAttribute(Qt::WA_StyledBackground);
    searchBox->setStyleSheet(
        QStringLiteral("#noteSearchBox{background:%1;border-radius:17px;}").arg(Theme::css(c.surface)));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 0, 12, 0);
    auto* icon = plainLabel(searchBox);
    icon->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_search.svg"), QSize(16, 16), devicePixelRatioF()));
    searchRow->addWidget(icon);
    _search = new QLineEdit(searchBox);
    _search->setObjectName(QStringLiteral("noteSearchField"));
    _search->setPlaceholderText(QStringLiteral("搜索笔记..."));
    _search->setFrame(false);
    _search->setText(controller.searchText());
    searchRow->addWidget(_search, 1);
    auto* clear = new IconButton(QStringLiteral("assets/svg/ic_close.svg"), 14, searchBox);
    clear->setObjectName(QStringLiteral("noteSearchClear"));
    _clear = clear;
    searchRow->addWidget(clear);
    auto* searchWrap = new QHBoxLayout;
    searchWrap->setContentsMargins(16, 0, 16, 16);
    searchWrap->addWidget(searchBox);
    column->addLayout(searchWrap);

    auto* area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(5, 0, 0, 0);
    areaLayout->setSpacing(0);
    _refresh = plainLabel(area);
    _refresh->setObjectName(QStringLiteral("noteSelectionRefresh"));
    _refresh->setAlignment(Qt::AlignCenter);
    // Over the list's top, outside the layout: showing it moves no card.
    _refresh->setAttribute(Qt::WA_TransparentForMouseEvents);
    _refresh->setAutoFillBackground(true);
    _refresh->setStyleSheet(QStringLiteral("color:%1;background:%2;")
                                .arg(Theme::css(c.tertiaryText), Theme::css(c.fieldBackground)));
    _refresh->hide();
    if (std::optional<notes::ui::NoteListViewDeps> deps = _host.noteListDeps()) {
        deps->controller = nullptr;
        deps->operations = nullptr;
        deps->listOperations = nullptr;
        deps->batch = nullptr;
        deps->openOnTap = false;
        deps->showType = NoteShowType::quoteDialog;
        // The layer over the cards takes every tap: the cards offer no buttons.
        deps->headerActions = false;
        // The server's order from the top: the first note above, further pages below the last,
        // so a pull at the top refreshes and the end loads the next page.
        deps->listOrder = [] { return ListType::reverseTimeDesc; };
        QPointer<NoteSelectionController> guard(&controller);
        static const QList<ContentBean> kNone;
        deps->notes = [guard] { return guard ? &guard->notes() : &kNone; };
        deps->loadMore = [guard] {
            if (!guard) {
                return false;
            }
            if (!guard->isLoading()) {
                (void)guard->loadNotes(false);
            }
            return guard->hasMore();
        };
        _list = new notes::ui::NoteListView(std::move(*deps), area);
        _list->setObjectName(QStringLiteral("noteSelectionList"));
        areaLayout->addWidget(_list, 1);
        // The transparent layer over the cards: it takes the taps and draws the chosen marks.
        _marks = new QWidget(_list->viewport());
        _marks->setObjectName(QStringLiteral("noteSelectionMarks"));
        _marks->installEventFilter(this);
        _list->viewport()->installEventFilter(this);
    }
    _spinner = new Spinner(24, c.brandGreen, area);
    areaLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _empty = new QWidget(area);
    auto* emptyColumn = new QVBoxLayout(_empty);
    auto* emptyIcon = plainLabel(_empty);
    emptyIcon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_note_scope.svg"), QSize(64, 64),
                                           devicePixelRatioF()));
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignCenter);
    emptyColumn->addSpacing(16);
    _emptyText = plainLabel(_empty);
    _emptyText->setObjectName(QStringLiteral("noteSelectionEmpty"));
    emptyColumn->addWidget(_emptyText, 0, Qt::AlignCenter);
    areaLayout->addWidget(_empty, 1);
    _footer = plainLabel(area);
    _footer->setObjectName(QStringLiteral("noteSelectionFooter"));
    _footer->setAlignment(Qt::AlignCenter);
    _footer->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c.tertiaryText)));
    areaLayout->addWidget(_footer);
    column->addWidget(area, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(56);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(16, 0, 16, 0);
    _count = plainLabel(bottom);
    _count->setObjectName(QStringLiteral("noteSelectionCount"));
    bottomRow->addWidget(_count, 1);
    _confirm = new QPushButton(bottom);
    _confirm->setObjectName(QStringLiteral("noteSelectionConfirm"));
    _confirm->setFixedHeight(40);
    _confirm->setMinimumWidth(88);
    bottomRow->addWidget(_confirm);
    column->addWidget(bottom);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!_controller) {
            return;
        }
        _controller->setSearchText(text);
        _typed = text;
        _clear->setVisible(!text.isEmpty());
        _debounce.start();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] {
        _debounce.stop();
        if (_controller) {
            _controller->searchNotes(_search->text());
        }
    });
    _debounce.setSingleShot(true);
    _debounce.setInterval(kSearchDelayMs);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        if (_controller && _search->text() == _typed) {
            _controller->searchNotes(_typed);
        }
    });
    connect(clear, &IconButton::clicked, this, [this] {
        QSignalBlocker block(_search);
        _search->clear();
        _clear->hide();
        _debounce.stop();
        if (_controller) {
            _controller->clearSearch();
        }
    });
    connect(_confirm, &QPushButton::clicked, this, [this] {
        if (!_controller || _controller->selectedNotes().isEmpty()) {
            return;
        }
        const ContentAnalysiList chosen = _controller->getSelectedContentAnalysi();
        QPointer<NoteSelectionSheet> self(this);
        if (_onConfirm) {
            _onConfirm(chosen);
        }
        if (self) {
            Q_EMIT closeRequested();
        }
    });
    connect(&controller, &NoteSelectionController::changed, this, &NoteSelectionSheet::sync);
    connect(&controller, &NoteSelectionController::loaded, this, [this](bool refresh, bool more) {
        // A next page that leaves more to load says so until the footer settles.
        const bool nextPage = !refresh && more;
        _footer->setText(nextPage ? QStringLiteral("加载成功")
                         : more   ? QStringLiteral("上拉加载更多")
                                  : QStringLiteral("没有更多数据了"));
        if (nextPage) {
            _footerSettle.start();
        }
        if (refresh && _refreshing) {
            _refreshing = false;
            _refresh->setText(QStringLiteral("刷新成功"));
            _refreshHide.start();
        }
    });
    connect(&controller, &NoteSelectionController::loadFailed, this, [this](bool refresh) {
        if (!refresh) {
            _footerSettle.stop();
            _footer->setText(QStringLiteral("加载失败"));
        }
        if (refresh && _refreshing) {
            _refreshing = false;
            _refresh->setText(QStringLiteral("刷新失败"));
            _refreshHide.start();
        }
    });
    _footerSettle.setSingleShot(true);
    _footerSettle.setInterval(kRefreshHeaderMs);
    connect(&_footerSettle, &QTimer::timeout, this, [this] {
        if (_controller && !_controller->isLoading() && _controller->hasMore()) {
            _footer->setText(QStringLiteral("上拉加载更多"));
        }
    });
    _wheelRelease.setSingleShot(true);
    _wheelRelease.setInterval(kWheelReleaseMs);
    connect(&_wheelRelease, &QTimer::timeout, this, [this] { releasePull(); });
    _refreshHide.setSingleShot(true);
    _refreshHide.setInterval(kRefreshHeaderMs);
    connect(&_refreshHide, &QTimer::timeout, this, [this] {
        if (!_refreshing && _pull == 0) {
            _refresh->hide();
        }
    });
    connect(&controller, &NoteSelectionController::selectionChanged, this,
            &NoteSelectionSheet::syncSelection);
    _clear->setVisible(!_search->text().isEmpty());
    sync();
    syncSelection();
}

NoteSelectionSheet::~NoteSelectionSheet() = default;

void NoteSelectionSheet::sync() {
    if (!_controller) {
        return;
    }
    const bool empty = _controller->notes().isEmpty();
    _spinner->setVisible(_controller->isLoading() && empty);
    if (_list) {
        _list->setVisible(!empty);
        _list->reload();
    }
    _empty->setVisible(empty && !_controller->isLoading());
    _emptyText->setText(_controller->keyword().isEmpty() ? QStringLiteral("暂无笔记")
                                                         : QStringLiteral("未找到相关笔记"));
    _footer->setVisible(!empty);
    if (_controller->isLoading() && !empty) {
        _footer->setText(QStringLiteral("正在加载"));
    }
    if (_marks) {
        _marks->update();
    }
}

void NoteSelectionSheet::syncSelection() {
    const int n = _controller ? int(_controller->selectedNotes().size()) : 0;
    const ThemeColors& c = Theme::current().colors;
    if (n == 0) {
        _count->setText(QStringLiteral("请选择笔记"));
        _count->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c.tertiaryText)));
        _confirm->setText(QStringLiteral("确定"));
    } else {
        _count->setText(QStringLiteral("已选择 %1 条内容").arg(n));
        _count->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c.primaryText)));
        _confirm->setText(QStringLiteral("确定(%1)").arg(n));
    }
    _confirm->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border-radius:6px;border:none;}")
            .arg(Theme::css(n == 0 ? c.iconGrey : kActiveGreen), Theme::css(c.onDark)));
    if (_marks) {
        _marks->update();
    }
}

bool NoteSelectionSheet::atTop() const {
    return !_list || _list->verticalScrollBar()->value() <= _list->verticalScrollBar()->minimum();
}

void NoteSelectionSheet::showRefreshHeader() {
    if (_list) {
        _refresh->setGeometry(_list->x(), _list->y(), _list->width(), 40);
    }
    _refresh->show();
    _refresh->raise();
}

void NoteSelectionSheet::pullTo(int distance) {
    if (_refreshing) {
        return;
    }
    _pull = std::max(0, distance);
    _refreshHide.stop();
    if (_pull == 0) {
        _refresh->hide();
        return;
    }
    _refresh->setText(_pull >= kPullToRefresh ? QStringLiteral("松开刷新") : QStringLiteral("下拉刷新"));
    showRefreshHeader();
}

void NoteSelectionSheet::releasePull() {
    const bool far = _pull >= kPullToRefresh;
    _pull = 0;
    if (!far || !_controller || _refreshing) {
        if (!_refreshing) {
            _refresh->hide();
        }
        return;
    }
    _refreshing = true;
    _refresh->setText(QStringLiteral("正在刷新"));
    showRefreshHeader();
    (void)_controller->loadNotes(true);
}

void NoteSelectionSheet::tapCard(int index) {
    if (!_controller || index < 0 || index >= _controller->notes().size()) {
        return;
    }
    _controller->toggleNoteSelection(_controller->notes().at(index));
}

void NoteSelectionSheet::paintMarks(QWidget* layer) {
    if (!_controller || !_list) {
        return;
    }
    QPainter p(layer);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeColors& c = Theme::current().colors;
    const QList<ContentBean>& notes = _controller->notes();
    for (int i = 0; i < notes.size(); ++i) {
        const QRect card = _list->cardRect(i);
        if (card.isEmpty() || !card.intersects(layer->rect())) {
            continue;
        }
        const bool chosen = _controller->isNoteSelected(notes.at(i));
        if (chosen) {
            QColor fill = kActiveGreen;
            fill.setAlphaF(0.1);
            p.setPen(QPen(kActiveGreen, 1));
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        }
        const QRectF badge(card.right() - 30, card.bottom() - 30, 24, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(chosen ? kActiveGreen : c.iconGrey);
        p.drawEllipse(badge);
        p.drawPixmap(badge.adjusted(4, 4, -4, -4).toRect(),
                     SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_check.svg"), QSize(16, 16),
                                       devicePixelRatioF()));
    }
}

bool NoteSelectionSheet::eventFilter(QObject* watched, QEvent* event) {
    if (_list && watched == _list->viewport() && event->type() == QEvent::Resize && _marks) {
        _marks->setGeometry(_list->viewport()->rect());
        _marks->raise();
    }
    if (watched == _marks) {
        if (event->type() == QEvent::Paint) {
            paintMarks(_marks);
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            _pressed = true;
            _pressAtTop = atTop();
            _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove && _pressed) {
            // A drag down from the list's top pulls it past its top.
            const int dy = static_cast<QMouseEvent*>(event)->position().toPoint().y() - _pressAt.y();
            if (_pressAtTop && (dy > 0 || _pull > 0)) {
                pullTo(dy);
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            _pressed = false;
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (_pull > 0 || (at - _pressAt).manhattanLength() > QApplication::startDragDistance()) {
                releasePull();
                return true;
            }
            for (int i = 0; _controller && i < _controller->notes().size(); ++i) {
                if (_list->cardRect(i).contains(at)) {
                    tapCard(i);
                    break;
                }
            }
            return true;
        }
        if (event->type() == QEvent::Wheel) {
            // A wheel turned up at the list's top pulls it; the pull counts as released once the
            // wheel rests.
            const int up = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (atTop() && (up > 0 || _pull > 0)) {
                pullTo(_pull + up / 2);
                _wheelRelease.start();
                return true;
            }
            // The layer lies over the list; the wheel still scrolls it.
            QCoreApplication::sendEvent(_list->viewport(), event);
            _marks->update();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// NoteDetailWidget

namespace {

/// The note preview's own laid-out documents and selection, living as long as the preview.
class PreviewDocuments final : public QObject {
public:
    explicit PreviewDocuments(QObject* parent) : QObject(parent), documents(20) {}
    editor::CachedNoteDocuments documents;
    controls::ReadOnlySelectionCoordinator selection;
};

}  // namespace

NoteDetailWidget::NoteDetailWidget(AssistantPageHost& host, const ContentBean& note, QWidget* parent)
    : QWidget(parent), _host(host) {
    setObjectName(QStringLiteral("noteDetailPreview"));
    setFixedWidth(500);
    setMaximumHeight(560);
    panelLook(this, Theme::current().colors.fieldBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);
    column->addWidget(
        headerRow(QStringLiteral("笔记详情"), 14, 14, this, [this] { Q_EMIT closeRequested(); }));
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("noteDetailBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#noteDetailBox{background:%1;border-radius:4px;}")
                           .arg(Theme::css(Theme::current().colors.surface)));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(16, 16, 16, 16);
    boxColumn->setSpacing(8);
    _time = plainLabel(noteDetailTime(note.create_time), box);
    _time->setObjectName(QStringLiteral("noteDetailTime"));
    _time->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.tertiaryText)));
    boxColumn->addWidget(_time);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(300);
    auto* docs = new PreviewDocuments(this);
    QPointer<NoteDetailWidget> self(this);
    docs->documents.environment().readOnly = true;
    docs->documents.environment().onTagTap = [self](const QString& name) {
        if (self) {
            self->onTagTap(name);
        }
    };
    auto* text = new controls::BuildText(docs->documents, docs->selection);
    text->setObjectName(QStringLiteral("noteDetailText"));
    text->setContent(note.content.value_or(ContentList()),
                     {note.unique_id.value_or(QString()), QString(), note.update_time});
    scroll->setWidget(text);
    _text = text;
    boxColumn->addWidget(scroll, 1);
    column->addWidget(box, 1);
}

QString NoteDetailWidget::timeText() const {
    return _time->text();
}

void NoteDetailWidget::onTagTap(const QString& name) {
    if (_host.selectTag(name)) {
        Q_EMIT closeRequested();
    }
}

AssistantOverlay* showNoteDetailDialog(QWidget* window, AssistantPageHost& host, const ContentBean& note) {
    if (!window) {
        return nullptr;
    }
    auto* panel = new NoteDetailWidget(host, note);
    auto* overlay = new AssistantOverlay(window, panel, true);
    QObject::connect(panel, &NoteDetailWidget::closeRequested, overlay, &AssistantOverlay::closeOverlay);
    return overlay;
}

// AssistantPopupsView

AssistantPopupsView::AssistantPopupsView(AssistantPageHost& host,
                                         std::optional<AiAssistantTypeModel> typeModel, AiBottomBar* bar)
    : _host(host), _typeModel(std::move(typeModel)), _bar(bar) {}

AssistantPopupsView::~AssistantPopupsView() {
    if (_shown) {
        _shown->closeOverlay();
    }
}

AiAssistantBottomBarLogic* AssistantPopupsView::logic() const {
    return _bar ? _bar->logic() : nullptr;
}

void AssistantPopupsView::showFunctionMenu() {
    if (!_bar || (_shown && _shown->isVisible())) {
        return;
    }
    QWidget* window = _bar->window();
    QPointer<AiAssistantBottomBarLogic> guard(logic());
    auto* menu = new FloatingSelectionDialog(
        [guard] {
            if (guard) {
                (void)guard->selectFile();
            }
        },
        [guard] {
            if (guard) {
                (void)guard->selectPhoto();
            }
        },
        [guard] {
            if (guard) {
                guard->showNoteSelectionSheet();
            }
        });
    auto* shown = new AssistantOverlay(window, menu, false);
    QWidget* anchor = _bar->menuAnchor() ? _bar->menuAnchor() : _bar->attachButton();
    if (anchor && anchor->isVisible()) {
        const QRect box(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
        shown->placePanel(attachMenuPosition(box, window->width()));
    } else {
        // No anchor on screen: the route shows nothing until it is closed.
        menu->hide();
    }
    QObject::connect(menu, &FloatingSelectionDialog::closeRequested, shown, &AssistantOverlay::closeOverlay);
    // An option closes the menu first, then runs.
    QObject::connect(menu, &FloatingSelectionDialog::chosen, shown, [shown] { shown->hide(); });
    QObject::connect(menu, &FloatingSelectionDialog::chosen, shown, &AssistantOverlay::closeOverlay,
                     Qt::QueuedConnection);
    _shown = shown;
}

void AssistantPopupsView::showScopeSetting() {
    if (!_bar || (_shown && _shown->isVisible())) {
        return;
    }
    QWidget* window = _bar->window();
    AiAssistantBottomBarLogic* barLogic = logic();
    AssistantPageHost* host = &_host;
    auto* panel = new ScopeSelectionWidget(barLogic, [host](const QString& code) { host->sendAction(code); });
    auto* shown = new AssistantOverlay(window, panel, false);
    QWidget* chip = _bar->scopeChip();
    int right = 100;
    int bottom = 100;
    if (chip && chip->isVisible()) {
        const QPoint at = chip->mapTo(window, QPoint(0, 0));
        right = window->width() - chip->width() - at.x();
        bottom = window->height() + 10 - at.y();
    }
    panel->adjustSize();
    shown->placePanel(
        QPoint(window->width() - right - panel->width(), window->height() - bottom - panel->height()));
    QObject::connect(panel, &ScopeSelectionWidget::closeRequested, shown, &AssistantOverlay::closeOverlay);
    _shown = shown;
}

void AssistantPopupsView::showNoteSelection(const QStringList& preselected,
                                            std::function<void(const ContentAnalysiList&)> confirm) {
    if (!_bar) {
        return;
    }
    QWidget* window = _bar->window();
    const bool existed = _host.noteSelection(false) != nullptr;
    NoteSelectionController* controller = _host.noteSelection(true);
    if (!controller) {
        return;
    }
    // With nothing pre-selected the dialog owns a fresh controller and removes it on close.
    const bool creator = preselected.isEmpty() && !existed;
    if (!existed) {
        controller->onInit();
    }
    if (!preselected.isEmpty()) {
        controller->initWithPreSelectedNotes(preselected);
    }
    AiAssistantBottomBarLogic* barLogic = logic();
    QPointer<AiAssistantBottomBarLogic> bar(barLogic);
    QPointer<NoteSelectionController> guard(controller);
    const auto wrapped = [confirm, preselected, bar, guard](const ContentAnalysiList& chosen) {
        ContentAnalysiList out = chosen;
        // Pre-selected notes that were never listed stay attached.
        if (bar && guard) {
            QStringList listed;
            for (const ContentBean& n : guard->notes()) {
                listed << n.unique_id.value_or(QString());
            }
            for (const ContentAnalysi& a : bar->selectedList()) {
                const QString id = a.contentId.value_or(QString());
                if (a.contentType.value_or(0) == content_type::kNote && preselected.contains(id) &&
                    !listed.contains(id)) {
                    out << a;
                }
            }
        }
        if (confirm) {
            confirm(out);
        }
    };
    auto* sheet = new NoteSelectionSheet(_host, *controller, wrapped);
    const QSize size = centredDialogSize(window->size());
    sheet->setFixedSize(size);
    auto* shown = new AssistantOverlay(window, sheet, true);
    QObject::connect(sheet, &NoteSelectionSheet::closeRequested, shown, &AssistantOverlay::closeOverlay);
    AssistantPageHost* host = &_host;
    QObject::connect(shown, &AssistantOverlay::closed, [host, creator] {
        if (creator) {
            host->removeNoteSelection();
        }
    });
    _shown = shown;
}

}  // namespace vorlen::assistant::ui
