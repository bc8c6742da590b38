/*
 * Builds the chat page and keeps it in step with the logic object that its host opens. The
 * constructor lays out the app bar, a stacked chat area and the input bar, connects the logic and
 * draws once; after that the logic's changed signal runs rebuild(), which picks the area, shows or
 * hides the skeleton, matches the row widgets to the dialogue and places the overlays. Scrolling
 * to the end is put off until the rows are laid out, and for an opened dialogue it repeats until
 * the answers settle. The rows borrow the page's document cache and selection coordinator, which
 * makes the order of teardown matter.
 */
#include "assistant/ui/ai_assistant_page.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "assistant/ai_assistant_bottom_bar_logic.h"
#include "assistant/ai_assistant_logic.h"
#include "assistant/assistant_view_rules.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/ai_history_widget.h"
#include "assistant/ui/ai_system_hint_widget.h"
#include "assistant/ui/answer_markdown_view.h"
#include "assistant/ui/assistant_colors.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popups_view.h"
#include "assistant/ui/assistant_widgets.h"
#include "assistant/ui/chat_rows.h"
#include "controls/read_only_text.h"
#include "controls/ui/decorative_controls.h"
#include "controls/ui/small_buttons.h"
#include "controls/ui/window_buttons_reserve.h"
#include "editor/ui/cached_note_documents.h"
#include "foundation/debounce.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::assistant::ui {
namespace {

/// Keeps a one-line title readable in whatever width its bar leaves it: the whole text where it
/// fits (centred when asked), else cut with an ellipsis from the left edge, never clipped midway.
class TitleFit final : public QObject {
public:
    // The label is also the parent, so it deletes this object with itself and the plain pointer to
    // it stays valid for as long as the filter is in use.
    TitleFit(QLabel* label, QString text, bool centred)
        : QObject(label), _label(label), _text(std::move(text)), _centred(centred) {
        label->installEventFilter(this);
        fit();
    }

    // Refits on the two events that change the result, the label's width and its font. The event
    // is passed on afterwards, so the label still handles it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _label && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Measures the full text kept in _text, not what the label shows, so a title that was cut
    // comes back whole when the bar widens. With 150 pixels of room, a 120 pixel title is shown
    // whole and centred if asked; a 180 pixel one is cut and left-aligned.
    void fit() {
        const QFontMetrics metrics(_label->font());
        const int room = _label->contentsRect().width();
        const bool fits = metrics.horizontalAdvance(_text) <= room;
        _label->setAlignment((fits && _centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        const QString shown = fits ? _text : metrics.elidedText(_text, Qt::ElideRight, room);
        // Setting a label's text asks for a new layout, so an unchanged text is left alone.
        if (_label->text() != shown) {
            _label->setText(shown);
        }
    }

    QLabel* _label;
    QString _text;
    bool _centred;
};

}  // namespace
namespace {

/// The skeleton over a dialogue that is being laid out: four bubbles, left and right in turn.
class PreparingOverlay final : public QWidget {
public:
    explicit PreparingOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("chatPreparing"));
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Theme::current().colors.surface);
        setPalette(pal);
        static constexpr double kWidths[] = {0.68, 0.54, 0.74, 0.48};
        for (int i = 0; i < 4; ++i) {
            auto* shimmer = new controls::ShimmerLoading(std::nullopt, false, this);
            _bubbles << shimmer;
            _factors << kWidths[i];
        }
    }

protected:
    // Bubbles are 56 high with gaps of 28, so they start at y 16, 100, 184 and 268. At a width of
    // 337 the usable width is 305: the first bubble is 207 wide at x 16, the second is 164 wide
    // and starts at 337 - 16 - 164 = 157, keeping the right margin.
    void resizeEvent(QResizeEvent*) override {
        int y = 16;
        for (int i = 0; i < _bubbles.size(); ++i) {
            const int w = int((width() - 32) * _factors.at(i));
            const int x = i % 2 == 0 ? 16 : width() - 16 - w;
            _bubbles.at(i)->setGeometry(x, y, w, 56);
            y += 56 + 28;
        }
    }
    // Accepting presses and releases stops them from travelling on to the parent widgets. The
    // page's application-wide filter still sees the press, because it runs before the widget does.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    QList<QWidget*> _bubbles;
    QList<double> _factors;
};

/// The strip that fades the text out above the input bar.
class FadeStrip final : public QWidget {
public:
    explicit FadeStrip(QWidget* parent) : QWidget(parent) {
        // The strip lies over the last rows, so clicks must pass through it to the text below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The gradient runs upwards: opaque surface colour at the bottom edge, the same colour
        // with zero alpha at the top. Keeping the hue and changing only the alpha avoids a tinted
        // band in between.
        QLinearGradient g(0, height(), 0, 0);
        QColor bg = Theme::current().colors.surface;
        g.setColorAt(0, bg);
        bg.setAlpha(0);
        g.setColorAt(1, bg);
        p.fillRect(rect(), g);
    }
};

}  // namespace

AiAssistantPage::AiAssistantPage(AssistantPageHost& host, std::optional<AiAssistantTypeModel> typeModel,
                                 std::function<bool()> keepControllers, QWidget* parent)
    : QWidget(parent),
      _host(host),
      _hostObject(dynamic_cast<QObject*>(&host)),
      _hostIsObject(_hostObject != nullptr),
      _typeModel(std::move(typeModel)),
      _keepControllers(std::move(keepControllers)),
      _documents(std::make_unique<editor::CachedNoteDocuments>(400)),
      _selection(std::make_unique<controls::ReadOnlySelectionCoordinator>()) {
    setObjectName(QStringLiteral("aiAssistantPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().colors.surface);
    setPalette(pal);
    // The host may give no logic, and the logic may be deleted while the page lives, so each
    // handler on this page tests _logic before using it.
    _logic = _host.openAssistant(_typeModel);
    _hosts = _host.viewHosts();
    // The host's set of view hosts is copied, then pointed at this page's own cache and
    // coordinator, so all rows share one of each. The copy handed to the input bar below is taken
    // after this, with both already filled in.
    _hosts.documents = _documents.get();
    _hosts.selection = _selection.get();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The app bar.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("assistantAppBar"));
    bar->setFixedHeight(66);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 12, 0);
    barRow->setSpacing(8);
    if (_typeModel) {
        auto* noteIcon = plainLabel(bar);
        noteIcon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/images/ai_chat_note_icon.png"),
                                              QSize(18, 18), devicePixelRatioF()));
        barRow->addWidget(noteIcon);
    }
    _titleText = assistantHeaderTitle(_typeModel);
    _title = plainLabel(_titleText, bar);
    _title->setObjectName(QStringLiteral("assistantTitle"));
    _title->setFont(Theme::current().font(16, !_typeModel));
    // The label takes the width that the layout leaves over and its text has no say in it.
    // Otherwise a long title would claim room from the buttons, and each cut made by TitleFit
    // would change the width it was measured against.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    new TitleFit(_title, _titleText, !_typeModel);
    barRow->addWidget(_title, 1);
    _newChat = new ClickableBox(bar);
    _newChat->setObjectName(QStringLiteral("newChatButton"));
    _newChat->setToolTip(QStringLiteral("开启新的问答"));
    auto* chipRow = new QHBoxLayout(_newChat);
    chipRow->setContentsMargins(6, 4, 6, 4);
    chipRow->setSpacing(4);
    _newChatIcon = plainLabel(_newChat);
    chipRow->addWidget(_newChatIcon);
    _newChatText = plainLabel(QStringLiteral("新问答"), _newChat);
    _newChatText->setFont(Theme::current().font(14));
    chipRow->addWidget(_newChatText);
    // The icon is rendered again in the wanted colour and the text is recoloured to match, so both
    // change together on entering and leaving.
    const auto paintNewChat = [this](bool hovered) {
        const QColor c = hovered ? kHintHoverGreen : kNewChatRest;
        _newChatIcon->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_ai_new_chat.svg"),
                                                  QSize(16, 16), devicePixelRatioF(), c));
        _newChatText->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(c)));
    };
    paintNewChat(false);
    _newChat->onEnter = [paintNewChat] { paintNewChat(true); };
    _newChat->onLeave = [paintNewChat] { paintNewChat(false); };
    connect(_newChat, &ClickableBox::clicked, this, [this] {
        // A second tap within a second of an accepted one is dropped.
        debouncer([this] {
            if (_logic) {
                _logic->clickNewAIChat();
            }
        });
    });
    barRow->addWidget(_newChat);
    _history = new IconButton(QStringLiteral("assets/svg/ic_ai_history_btn.svg"), 20, bar);
    _history->setObjectName(QStringLiteral("historyButton"));
    _history->setToolTip(QStringLiteral("历史问答"));
    connect(_history, &IconButton::clicked, this, [this] {
        // The debouncer gives back something to run only when it lets the click through; an empty
        // result drops the click.
        auto open = debouncerClick(
            [this] {
                if (_logic) {
                    _logic->openHistoryRecord();
                }
            },
            QStringLiteral("ai_history_btn"));
        if (open) {
            (*open)();
        }
    });
    barRow->addWidget(_history);
    controls::WindowButtonsReserve::keepClear(bar);
    column->addWidget(bar);

    // The chat area.
    _area = new QStackedWidget(this);
    _area->setObjectName(QStringLiteral("assistantChatArea"));
    auto* welcomeScroll = new QScrollArea(_area);
    welcomeScroll->setFrameShape(QFrame::NoFrame);
    welcomeScroll->setWidgetResizable(true);
    _welcome = new AiSystemHintWidget;
    welcomeScroll->setWidget(_welcome);
    connect(_welcome, &AiSystemHintWidget::selected, this, [this](const QString& text) {
        if (_logic) {
            _logic->selectDefaultIssue(text);
        }
    });
    connect(_welcome, &AiSystemHintWidget::hoverChanged, this, [this](const std::optional<QString>& text) {
        if (_logic) {
            _logic->setPointerSelected(text);
        }
    });
    // The order in which pages are added is their index: welcome 0, loading 1, list 2. rebuild()
    // and shownArea() use these numbers directly, so a page added or moved here must be changed
    // there too.
    _area->addWidget(welcomeScroll);
    _loading = new QWidget(_area);
    auto* loadingColumn = new QVBoxLayout(_loading);
    loadingColumn->setContentsMargins(16, 16, 16, 16);
    loadingColumn->setSpacing(16);
    for (int i = 0; i < 4; ++i) {
        auto* s = new controls::ShimmerLoading(std::nullopt, false, _loading);
        s->setFixedHeight(48);
        loadingColumn->addWidget(s);
    }
    loadingColumn->addStretch(1);
    _area->addWidget(_loading);
    _listBox = new QWidget(_area);
    _list = new QScrollArea(_listBox);
    _list->setObjectName(QStringLiteral("chatList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setWidgetResizable(true);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rowsBox = new QWidget;
    _rowsLayout = new QVBoxLayout(_rowsBox);
    _rowsLayout->setContentsMargins(0, _typeModel ? 15 : 0, 0, 16);
    _rowsLayout->setSpacing(28);
    // This stretch stays the last item. It keeps a short dialogue at the top of the area, and
    // syncRows() inserts new rows just before it.
    _rowsLayout->addStretch(1);
    _list->setWidget(_rowsBox);
    _list->viewport()->installEventFilter(this);
    _listBox->installEventFilter(this);
    // A press reaches the widget under the pointer, not the chat area: the application's events
    // are watched for presses inside the area.
    qApp->installEventFilter(this);
    // The strip, the jump button and the skeleton are children of the list's box but in no layout;
    // placeOverlays() gives them their geometry and stacking order.
    _fade = new FadeStrip(_listBox);
    _toEnd = new controls::BackToTopButton(_list->verticalScrollBar(), true, _listBox);
    _toEnd->setObjectName(QStringLiteral("jumpToEnd"));
    _preparing = new PreparingOverlay(_listBox);
    _preparing->hide();
    _area->addWidget(_listBox);
    column->addWidget(_area, 1);

    _bar = new AiBottomBar(_hosts, _logic ? _logic->bottomBarLogic() : nullptr, this);
    column->addWidget(_bar);
    // Created after the input bar, which it needs, and before bindLogic(), which hands it to the
    // bar's logic.
    _popups = std::make_unique<AssistantPopupsView>(_host, _typeModel, _bar);

    bindLogic();
    // The changed signal reports later changes only, so the present state is drawn once by hand.
    rebuild();
}

// Undoes the page's ties in order. The filter goes first, so that events sent during teardown do
// not reach a half-destroyed page; then the logic lets go of the callbacks and popups; then the
// host may close its controllers; the widgets go last.
AiAssistantPage::~AiAssistantPage() {
    qApp->removeEventFilter(this);
    if (_logic) {
        // The host may keep the logic after this page is gone, so nothing in it may still point
        // here. A page built later for the same logic installs its own callbacks in bindLogic().
        _logic->historyDialog = {};
        _logic->isNeedScrollBottom = {};
        if (AiAssistantBottomBarLogic* bar = _logic->bottomBarLogic()) {
            bar->setPopups(nullptr);
        }
    }
    // A page still shown when the window goes may outlive its host: its controllers went with it.
    const bool hostGone = _hostIsObject && !_hostObject;
    // Without a _keepControllers function the controllers are closed. The function is asked now,
    // not at construction, so the answer may change during the page's life.
    if (!hostGone && (!_keepControllers || !_keepControllers())) {
        _host.closeAssistant(_typeModel);
    }
    // The rows' texts hold the page's documents and selection: they go before those members do.
    _popups.reset();
    // Left to the QWidget base class, the children would be deleted only after this class's
    // members, and the rows would then hold pointers to a destroyed cache and coordinator.
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
}

AiAssistantLogic* AiAssistantPage::logic() const {
    return _logic;
}

// The whole title, even while the label shows it cut with an ellipsis.
QString AiAssistantPage::titleText() const {
    return _titleText;
}

// Connects the logic's signals to the page and fills the callbacks that the logic calls back
// through. Signal connections end with the page by themselves; the stored callbacks do not, so
// they hold a guarded pointer and are cleared in the destructor.
void AiAssistantPage::bindLogic() {
    if (!_logic) {
        return;
    }
    connect(_logic, &AiAssistantLogic::changed, this, &AiAssistantPage::rebuild);
    // Only the second flag is used here; it tells scrollToEnd() to keep going until the answers
    // have settled.
    connect(_logic, &AiAssistantLogic::scrollToBottom, this, [this](bool, bool init) { scrollToEnd(init); });
    // Under the skeleton the list stays at its end while the rows below grow.
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        if (_preparing->isVisible()) {
            _list->verticalScrollBar()->setValue(max);
        }
    });
    connect(_logic, &AiAssistantLogic::inputFocusDropped, this, [this] {
        if (_bar && _bar->field()->hasFocus()) {
            _bar->field()->clearFocus();
        }
    });
    QPointer<AiAssistantPage> self(this);
    _logic->historyDialog = [self] {
        if (self) {
            self->openHistory();
        }
    };
    _logic->isNeedScrollBottom = [self] {
        if (!self) {
            return false;
        }
        const QScrollBar* v = self->_list->verticalScrollBar();
        // Within 50 pixels of the end counts as being at the end. With a maximum of 1000, a value
        // of 960 gives true and 940 gives false, so a reader who has scrolled up can be told apart
        // from one following the answer.
        return v->maximum() - v->value() <= 50;
    };
    if (AiAssistantBottomBarLogic* bar = _logic->bottomBarLogic()) {
        bar->setPopups(_popups.get());
    }
}

// While the skeleton is up this gives "list", since the skeleton lies over that page;
// isPreparingShown() tells the two apart.
QString AiAssistantPage::shownArea() const {
    switch (_area->currentIndex()) {
        case 0:
            return QStringLiteral("welcome");
        case 1:
            return QStringLiteral("loading");
        default:
            return QStringLiteral("list");
    }
}

bool AiAssistantPage::isPreparingShown() const {
    // Visibility in Qt includes the ancestors, so this is false as well while the page itself is
    // hidden.
    return _preparing->isVisible();
}

// Re-reads everything from the logic, so it can run at any time and any number of times. The area,
// the skeleton and the scroll bar policy are set before syncRows(), so that new rows are created
// under the cover and at their final width.
void AiAssistantPage::rebuild() {
    if (!_logic) {
        return;
    }
    const bool preparing = _logic->isChatListPreparing();
    _welcome->setConfig(_logic->aiConfig());
    _welcome->setLoading(_logic->isPresetQuestionsLoading());
    _welcome->setHovered(_logic->pointerSelected());
    // Preparing overrides the page state: the list must be the current page for its rows to be
    // laid out and for the skeleton, its sibling in the same box, to show.
    if (preparing) {
        _area->setCurrentIndex(2);
    } else {
        switch (_logic->listPageState()) {
            case ChatPageEnum::defaultHint:
                _area->setCurrentIndex(0);
                break;
            case ChatPageEnum::loading:
                _area->setCurrentIndex(1);
                break;
            case ChatPageEnum::normal:
                _area->setCurrentIndex(2);
                break;
        }
    }
    _preparing->setVisible(preparing);
    if (preparing) {
        _preparing->raise();
    }
    // Under the skeleton the rows are laid out at the width they keep once the list scrolls: a
    // long dialogue's answers are not laid out once more when its scroll bar appears.
    const Qt::ScrollBarPolicy policy = preparing ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (_list->verticalScrollBarPolicy() != policy) {
        _list->setVerticalScrollBarPolicy(policy);
    }
    syncRows();
    placeOverlays();
}

// Walks the dialogue and the widgets side by side by position. With rows for user and system and a
// dialogue of user, system, user, the first two are updated in place and a third is added. The
// loop reads the optional list directly, so it relies on chatCount() being 0 when there is no
// list.
void AiAssistantPage::syncRows() {
    const DialogueDetailModel& d = _logic->dialogueModel();
    const int count = d.chatCount();
    // Rows are kept while their kind stays: a general update re-reads them instead of rebuilding.
    for (int i = 0; i < count; ++i) {
        const DialogueChat& chat = d.list->at(i);
        const bool user = chat.chatEnum() == ChatEnum::user;
        QWidget* row = i < _rows.size() ? _rows.at(i) : nullptr;
        auto* asUser = qobject_cast<ChatUserWidget*>(row);
        auto* asSystem = qobject_cast<ChatSystemWidget*>(row);
        if (user && asUser) {
            asUser->setChat(chat);
            continue;
        }
        if (!user && asSystem) {
            // An answer row is given a position, not the chat itself, and looks its content up
            // through the logic; the index must be set before the refresh.
            asSystem->setIndex(i);
            asSystem->refresh();
            continue;
        }
        QWidget* made = user ? static_cast<QWidget*>(new ChatUserWidget(_hosts, chat, _typeModel, _rowsBox))
                             : static_cast<QWidget*>(new ChatSystemWidget(_hosts, _logic, i, _rowsBox));
        if (row) {
            _rowsLayout->replaceWidget(row, made);
            delete row;
            _rows[i] = made;
        } else {
            _rowsLayout->insertWidget(_rowsLayout->count() - 1, made);
            _rows << made;
        }
    }
    // The dialogue has become shorter, for instance after switching to another one: the surplus
    // rows at the end are deleted.
    while (_rows.size() > count) {
        delete _rows.takeLast();
    }
}

// Only answer rows are asked. A dialogue without any answer counts as settled at once, so an empty
// list does not hold the skeleton.
bool AiAssistantPage::rowsSettled() const {
    for (QWidget* row : _rows) {
        if (auto* answer = qobject_cast<ChatSystemWidget*>(row);
            answer && !answer->answerView()->isSettled()) {
            return false;
        }
    }
    return true;
}

// Scrolls once when init is false. When it is true, the step repeats every 16 ms until
// rowsSettled() or until its turns run out, then tells the logic that the end was reached.
void AiAssistantPage::scrollToEnd(bool init) {
    QPointer<AiAssistantPage> self(this);
    // After the rows have been laid out. An opened dialogue's answers are converted and laid out
    // a frame at a time: the skeleton stays until the last of them is drawn at the end (within
    // two seconds, so a slow conversion never keeps it up).
    const auto settle = std::make_shared<std::function<void(int)>>();
    *settle = [self, init, weak = std::weak_ptr<std::function<void(int)>>(settle)](int turnsLeft) {
        if (!self) {
            return;
        }
        // The layouts asked for are done now, at the list's width (an adjusted size would measure
        // every answer again at its preferred width, and the list would lay it out once more at
        // its own).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QScrollBar* v = self->_list->verticalScrollBar();
        // The maximum is right only after the layout requests above have been carried out; read
        // earlier, it would be that of the old content.
        v->setValue(v->maximum());
        if (!init || !self->_logic) {
            return;
        }
        if (turnsLeft > 0 && !self->rowsSettled()) {
            QTimer::singleShot(16, self.data(), [again = weak.lock(), turnsLeft] {
                if (again) {
                    (*again)(turnsLeft - 1);
                }
            });
            return;
        }
        self->_logic->listReachedEnd();
    };
    // Starts from the event loop, after the caller has finished changing the rows. The 125 turns
    // of 16 ms make up the two seconds.
    QTimer::singleShot(0, this, [settle] { (*settle)(125); });
}

void AiAssistantPage::openHistory() {
    if (!_logic) {
        return;
    }
    // The dialog's callbacks hold the logic and not the page, through a guarded pointer, so they
    // do nothing if the logic has gone by the time a dialogue is picked or deleted.
    QPointer<AiAssistantLogic> logic = _logic;
    showHistoryDialog(
        window(), _host, _typeModel,
        [logic](const ChatItem& deleted) {
            // Deleting the dialogue that is open leaves nothing to show, so a new one is started;
            // deleting another leaves the page as it is. A record without an id matches nothing.
            if (logic && deleted.uniqueId() && deleted.uniqueId() == logic->dialogueModel().dialogueId) {
                (void)logic->newAIChat(false);
            }
        },
        [logic](const ChatItem& picked) {
            if (logic) {
                (void)logic->findDialogueDetail(picked.uniqueId().value_or(QString()),
                                                picked.title().value_or(QString()));
            }
        });
}

bool AiAssistantPage::eventFilter(QObject* watched, QEvent* event) {
    // This filter sees the events of every object in the application, so the cheap type test comes
    // first, and the cast is made only once the object is known to be a widget.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && _logic &&
        _area->isAncestorOf(static_cast<QWidget*>(watched))) {
        // Any press in the chat area, on a row, a chip or the welcome panel alike.
        _logic->onPointerDown();
    }
    if ((watched == _list->viewport() || watched == _listBox) && event->type() == QEvent::Resize) {
        placeOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

void AiAssistantPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

// In a box of 400 by 600 the strip sits at y 588, and a button of 40 by 40 at (344, 544). The
// skeleton covers the whole box and is raised last, since raising the other two would put them
// above it.
void AiAssistantPage::placeOverlays() {
    const QRect box = _listBox->rect();
    _list->setGeometry(box);
    _fade->setGeometry(0, box.height() - 12, box.width(), 12);
    _toEnd->move(box.width() - _toEnd->width() - 16, box.height() - _toEnd->height() - 16);
    _preparing->setGeometry(box);
    _fade->raise();
    _toEnd->raise();
    if (_preparing->isVisible()) {
        _preparing->raise();
    }
}

}  // namespace vorlen::assistant::ui
