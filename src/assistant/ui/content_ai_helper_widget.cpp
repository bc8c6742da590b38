/*
 * Runs the assistant as a side panel that slides open beside the notes, or as a bottom sheet in a
 * window narrower than kSheetBelow, and moves one page between the two. openMonitor and window
 * resizes choose the place; ensurePage makes the page on demand, placeInPanel and showSheet
 * reparent it, and dropPageIfUnused deletes it once neither holds it. `_panelWidth` is the chosen
 * width and `_factor` the slide's progress from 0 to 1; applyWidth turns both into size limits.
 * The page has to leave a sheet before that sheet is destroyed, or Qt would delete it as a child.
 */
#include "assistant/ui/content_ai_helper_widget.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "assistant/assistant_view_rules.h"
#include "assistant/ui/ai_assistant_page.h"
#include "assistant/ui/ai_bottom_bar.h"
#include "assistant/ui/assistant_page_host.h"
#include "assistant/ui/assistant_popups_view.h"
#include "foundation/event_names.h"
#include "foundation/local_log.h"
#include "foundation/theme.h"
#include "webview/web_view_event_center.h"

namespace vorlen::assistant::ui {
namespace {

/// The panel's left edge: a drag changes the panel's width.
class ResizeHandle final : public QWidget {
public:
    explicit ResizeHandle(ContentAiHelperWidget* panel) : QWidget(panel), _panel(panel) {
        setObjectName(QStringLiteral("assistantResizeHandle"));
        setFixedWidth(ContentAiHelperWidget::kHandleWidth);
        setCursor(Qt::SplitHCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Just the leftmost pixel is painted; the rest of kHandleWidth is an unpainted grab area.
        p.fillRect(QRect(0, 0, 1, height()), Theme::current().colors.divider);
    }
    void mousePressEvent(QMouseEvent* e) override { _last = e->globalPosition().x(); }
    // Works in global coordinates, because each step moves the handle itself and local ones would
    // shift with it. Moving `_last` along passes on just the newest step: a press at 900 with
    // moves to 896 and 890 gives -4, then -6.
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) {
            const double x = e->globalPosition().x();
            _panel->dragBy(x - _last);
            _last = x;
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override { _panel->endDrag(); }

private:
    ContentAiHelperWidget* _panel;
    double _last = 0;
};

const QString kPositionEvent = QStringLiteral("desktopAIBotPositionChange");

/// The width the panel shows: the chosen one, held to the window's largest so that a width
/// dragged in a wider window leaves the notes area its room; the chosen width comes back with it.
double shownWidth(double chosen, const QWidget* window) {
    return window ? std::min(chosen, PanelWidthRules::maxWidth(window->width())) : chosen;
}

}  // namespace

ContentAiHelperWidget::ContentAiHelperWidget(Deps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("contentAiHelper"));
    // Shown at its width where the row has room, narrower (down to its least width) where the notes
    // area needs it: the width it shows never becomes the window's least width.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    // Placed by hand: the slide narrows the panel over a box that keeps its full width.
    _handle = new ResizeHandle(this);
    _box = new QWidget(this);
    _box->setObjectName(QStringLiteral("assistantPanelBox"));
    auto* boxLayout = new QVBoxLayout(_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    _handle->hide();
    // A missing callback and an empty store both fall back to the default width.
    _panelWidth = _deps.storedWidth ? _deps.storedWidth().value_or(PanelWidthRules::kDefaultWidth)
                                    : PanelWidthRules::kDefaultWidth;
    _slide.setDuration(kSlideMs);
    _slide.setEasingCurve(QEasingCurve::InOutCubic);
    connect(&_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _factor = v.toDouble();
        applyWidth();
    });
    connect(&_slide, &QVariantAnimation::finished, this, [this] {
        // Settled when the slide has ended, so a closing panel keeps its page until it has no
        // width left. A slide that animateTo stops halfway does not come here.
        _isPanelBuilt = _isOpen;
        if (!_isPanelBuilt) {
            _handle->hide();
            dropPageIfUnused();
        }
    });
    if (_deps.bus) {
        _listener = onEvent(
            bus::appRightMenuExpand, this, [this](const bool& v) { openMonitor(v); }, *_deps.bus);
    }
    // `_factor` is still 0, so the panel starts without any width.
    applyWidth();
    // The window is known once the panel is placed in it.
    QTimer::singleShot(0, this, [this] { watchWindow(); });
}

// Moves the resize filter from the old window to the one that now holds the panel; a repeated call
// for the same window changes nothing. It runs again on show because the panel can be created
// before it is placed.
void ContentAiHelperWidget::watchWindow() {
    if (_window == window()) {
        return;
    }
    if (_window) {
        _window->removeEventFilter(this);
    }
    _window = window();
    if (_window) {
        _window->installEventFilter(this);
    }
}

void ContentAiHelperWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    watchWindow();
}

void ContentAiHelperWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void ContentAiHelperWidget::placeChildren() {
    _handle->setGeometry(0, 0, kHandleWidth, height());
    _box->setGeometry(kHandleWidth, 0, int(std::round(visibleWidth())), height());
}

// Compares the real width with the maximum from applyWidth to tell a squeezed panel from a sliding
// one. With 330 shown, the maximum is 334 once open: a row that leaves 300 gives a box of 296.
// Halfway through the slide both are 167, and the box stays at 330.
double ContentAiHelperWidget::visibleWidth() const {
    const double shown = shownWidth(_panelWidth, window());
    // Narrower than it asks: the row leaves it no more, and the box fills what is left.
    return width() < maximumWidth() ? std::min(shown, double(std::max(0, width() - kHandleWidth))) : shown;
}

QSize ContentAiHelperWidget::sizeHint() const {
    return {_hintWidth, QWidget::sizeHint().height()};
}

ContentAiHelperWidget::~ContentAiHelperWidget() {
    if (_deps.bus) {
        offEvent(bus::appRightMenuExpand, _listener, *_deps.bus);
    }
    if (_window) {
        _window->removeEventFilter(this);
    }
    if (_deps.publishWidth) {
        _deps.publishWidth(0);
    }
    // The page's callback reads `_isOpen`, so it is cleared before the page is deleted: the
    // conversation is not kept beyond the panel.
    _isOpen = false;
    // Deleted ahead of the sheet, so that the sheet's closed handler finds no page to move.
    delete _page;
    if (_sheet) {
        _sheet->closeOverlay();
    }
    if (_deps.host) {
        _deps.host->closeAssistant(std::nullopt);
    }
}

double ContentAiHelperWidget::maxWidth() const {
    return PanelWidthRules::maxWidth(window() ? window()->width() : 0);
}

// Scales the size limits by the slide. For a shown width of 330 the full width is 334, so factor
// 0.5 gives a hint and maximum of 167, and factor 0 takes no room in the row. The minimum starts
// from the lesser of the full and least widths, which keeps it from exceeding the maximum.
void ContentAiHelperWidget::applyWidth() {
    const double full = shownWidth(_panelWidth, window()) + kHandleWidth;
    const double least = std::min(full, PanelWidthRules::kMinWidth + kHandleWidth);
    _hintWidth = int(std::round(_factor * full));
    setMinimumWidth(int(std::round(_factor * least)));
    setMaximumWidth(_hintWidth);
    updateGeometry();
    placeChildren();
}

// Starts from the present factor rather than from 0 or 1, so a slide reversed halfway goes on from
// where the panel stands without a jump.
void ContentAiHelperWidget::animateTo(double factor) {
    _slide.stop();
    _slide.setStartValue(_factor);
    _slide.setEndValue(factor);
    _slide.start();
}

void ContentAiHelperWidget::dispatchPosition(const QString& position) {
    webview::WebViewEventCenter* center = _deps.webEvents;
    if (!center) {
        return;
    }
    // A repeated position is not sent again. The last one is kept in the event center, not in this
    // widget.
    if (center->lastPosition() != position) {
        center->dispatchEvent(kPositionEvent, QJsonObject{{QStringLiteral("position"), position}});
    }
    center->setLastPosition(position);
}

void ContentAiHelperWidget::openMonitor(bool value) {
    const bool narrow = window() && window()->width() < PanelWidthRules::kSheetBelow;
    if (!value && _isSheetShown) {
        _isSheetShown = false;
        if (_sheet) {
            _sheet->closeOverlay();
        }
    } else if (!narrow) {
        dispatchPosition(QStringLiteral("right"));
        _isSheetShown = false;
        if (_sheet) {
            _sheet->closeOverlay();
        }
        _isOpen = !_isOpen;
        if (value) {
            _isPanelBuilt = _isOpen;
        }
        if (_isOpen) {
            // Set before the slide starts, so dropPageIfUnused keeps the page while the panel
            // opens.
            _isPanelBuilt = true;
            placeInPanel();
            _handle->show();
        }
        animateTo(_isOpen ? 1.0 : 0.0);
    } else {
        dispatchPosition(QStringLiteral("bottom"));
        // Set before the panel slides shut: the end of that slide calls dropPageIfUnused, which
        // would otherwise be free to delete the page.
        _isSheetShown = true;
        _isOpen = false;
        animateTo(0.0);
        showSheet();
    }
    if (_deps.publishWidth) {
        // The final width is published at once, not step by step with the slide.
        _deps.publishWidth(value ? shownWidth(_panelWidth, window()) : 0);
    }
}

// Without a host no page is made, so callers check `_page` again. The new page has no parent; the
// caller has to put it into a box.
void ContentAiHelperWidget::ensurePage() {
    if (_page || !_deps.host) {
        return;
    }
    QPointer<ContentAiHelperWidget> self(this);
    // The conversation outlives the page while the side panel stays open.
    _page = new AiAssistantPage(*_deps.host, std::nullopt, [self] { return self && self->_isOpen; });
}

void ContentAiHelperWidget::placeInPanel() {
    ensurePage();
    if (!_page) {
        return;
    }
    if (_page->parentWidget() != _box) {
        _page->setParent(_box);
        _box->layout()->addWidget(_page);
    }
    placeChildren();
    // QWidget::setParent hides the widget, so it is shown again after the move.
    _page->show();
}

void ContentAiHelperWidget::showSheet() {
    QWidget* w = window();
    if (!w) {
        return;
    }
    ensurePage();
    if (!_page) {
        return;
    }
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("assistantSheet"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#assistantSheet{background:%1;border-top-left-radius:9px;"
                                      "border-top-right-radius:9px;}")
                           .arg(Theme::css(Theme::current().colors.surface)));
    // Nine tenths of the window's height, set against its bottom edge: in a window 800 high the
    // sheet is 720 high and starts at 80.
    box->setFixedSize(w->width(), int(w->height() * 0.9));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 9, 0, 0);
    _page->setParent(box);
    layout->addWidget(_page);
    _page->show();
    auto* sheet = new AssistantOverlay(w, box, true);
    sheet->placePanel(QPoint(0, w->height() - box->height()));
    QPointer<ContentAiHelperWidget> self(this);
    connect(sheet, &AssistantOverlay::closed, this, [self, sheet] {
        if (!self) {
            return;
        }
        // A sheet that is no longer the current one must not clear the state of its successor.
        if (self->_sheet == sheet) {
            self->_isSheetShown = false;
            self->_sheet = nullptr;
        }
        // The page leaves the sheet before it goes: to the side panel, or it ends.
        if (self->_page && self->_page->window() == sheet->window() && self->_page->parentWidget() &&
            self->_page->parentWidget()->parentWidget() == sheet) {
            if (self->_isOpen) {
                self->placeInPanel();
            } else {
                self->_page->setParent(nullptr);
                self->dropPageIfUnused();
            }
        }
    });
    _sheet = sheet;
}

void ContentAiHelperWidget::dropPageIfUnused() {
    if (!_page || _isSheetShown || _isPanelBuilt) {
        return;
    }
    // A page still inside a closing sheet is left to the closed handler, which takes it out before
    // calling here again.
    if (_page->parentWidget() && _sheet && _page->parentWidget()->parentWidget() == _sheet) {
        return;
    }
    delete _page;
}

void ContentAiHelperWidget::onWindowResize() {
    QWidget* w = window();
    if (!w) {
        return;
    }
    if (w->width() >= PanelWidthRules::kSheetBelow) {
        if (_isSheetShown && !_isOpen) {
            _isSheetShown = false;
            _isOpen = false;
            // Into the side panel: taken out of the sheet first, then the sheet closes.
            _isPanelBuilt = true;
            QPointer<AssistantOverlay> sheet = _sheet;
            _sheet = nullptr;
            dispatchPosition(QStringLiteral("right"));
            _isOpen = true;
            placeInPanel();
            _handle->show();
            animateTo(1.0);
            if (sheet) {
                sheet->closeOverlay();
            }
            if (_deps.publishWidth) {
                _deps.publishWidth(shownWidth(_panelWidth, w));
            }
        } else if (_isOpen) {
            // The largest allowed width follows the window, so a panel held back in a smaller
            // window grows toward its chosen width again.
            applyWidth();
            if (_deps.publishWidth) {
                _deps.publishWidth(shownWidth(_panelWidth, w));
            }
        }
    } else if (_isOpen) {
        // The sheet is not shown while the panel is open, so `false` reaches openMonitor's narrow
        // branch: the panel slides shut, the page moves into a sheet and the reserved width
        // becomes 0.
        openMonitor(false);
    } else if (_sheet) {
        _sheet->placePanel(QPoint(0, int(w->height() * 0.1)));
    }
}

void ContentAiHelperWidget::dragBy(double dx) {
    const double windowWidth = window() ? window()->width() : 0;
    const double left = _deps.leftPanelWidth ? _deps.leftPanelWidth() : 0;
    // A drag starts from the width that shows.
    const std::optional<double> next =
        PanelWidthRules::dragged(shownWidth(_panelWidth, window()), dx, windowWidth, left);
    // No value means the step is refused; the panel keeps its width.
    if (!next) {
        LogUtils::d(QStringLiteral("[AI助手] 拖动被拒：笔记列表过窄"));
        return;
    }
    _panelWidth = *next;
    applyWidth();
    if (_deps.publishWidth) {
        _deps.publishWidth(_panelWidth);
    }
}

void ContentAiHelperWidget::endDrag() {
    // The width is stored here, at the end of a drag; the steps before it change `_panelWidth`
    // alone.
    if (_deps.storeWidth) {
        _deps.storeWidth(_panelWidth);
    }
}

bool ContentAiHelperWidget::eventFilter(QObject* watched, QEvent* event) {
    // The filter just observes: the base call returns false, so the window still gets its resize.
    if (watched == _window && event->type() == QEvent::Resize) {
        onWindowResize();
    }
    return QWidget::eventFilter(watched, event);
}

void ContentAiHelperWidget::enterEvent(QEnterEvent*) {
    // Typing goes to the assistant once the pointer is over it.
    if (_deps.unfocusComposer) {
        _deps.unfocusComposer();
    }
    // A focused widget inside the panel is left alone; one outside it loses the keyboard.
    QWidget* focused = QApplication::focusWidget();
    if (focused && !isAncestorOf(focused)) {
        focused->clearFocus();
    }
    QPointer<ContentAiHelperWidget> self(this);
    // Deferred to a later turn of the event loop. The page may be gone or the panel hidden by
    // then, hence the checks.
    QTimer::singleShot(0, this, [self] {
        if (self && self->_page && self->_page->bottomBar() && self->isVisible()) {
            self->_page->bottomBar()->field()->setFocus(Qt::MouseFocusReason);
        }
    });
}

}  // namespace vorlen::assistant::ui
