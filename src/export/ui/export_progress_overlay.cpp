/*
 * Shows the state of an export model as a panel and a result toast on a window. The model's change
 * signals lead to syncPanel() and syncToast(), which build their widget the first time it is to be
 * shown, copy text and visibility from the model, and end in place(). The event filter calls
 * place() again when the window is resized. Both widgets are children of the window, not of the
 * overlay, so each pointer to them can turn null on its own.
 */
#include "export/ui/export_progress_overlay.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "export/progress_dialog_helper.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::exporting::ui {
namespace {

constexpr int kTop = 20;
constexpr int kPanelWidth = 200;
constexpr int kPanelHeight = 40;
constexpr int kToastWidth = 250;

/// The small white spinning ring of the panel.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(16, 16);
        _timer.setInterval(50);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] {
            // A step of 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms.
            _angle = (_angle + 30) % 360;
            update();
        });
    }

protected:
    // The timer runs while the ring is shown, so a hidden panel causes no repaints.
    void showEvent(QShowEvent*) override { _timer.start(); }
    void hideEvent(QHideEvent*) override { _timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::current().colors.onDark, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Angles are in sixteenths of a degree and count anticlockwise, so the minus sign turns
        // the ring clockwise; 270 * 16 leaves a quarter open. The rectangle is inset by 1 px so
        // that the 2 px stroke stays inside the 16 px widget.
        p.drawArc(QRectF(1, 1, 14, 14), -_angle * 16, 270 * 16);
    }

private:
    QTimer _timer;
    int _angle = 0;
};

void addShadow(QWidget* w) {
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(14);  // elevation 7
    shadow->setOffset(0, 3);
    shadow->setColor(Theme::current().colors.toastShadow);
    // The widget takes ownership of the effect and holds one at a time; a further call would
    // replace this one.
    w->setGraphicsEffect(shadow);
}

// Has no selector, so the rule reaches child widgets as well, which is how the labels inside get
// their text colour.
QString boxStyle(const QColor& background) {
    return QStringLiteral("background: %1; border-radius: 4px; color: %2;")
        .arg(Theme::css(background), Theme::css(Theme::current().colors.onDark));
}

}  // namespace

ExportProgressModel* ExportProgressOverlay::model() const {
    return _model.data();
}

ExportProgressOverlay* ExportProgressOverlay::over(ExportProgressModel* model, QWidget* window) {
    if (!model || !window) {
        return nullptr;
    }
    for (ExportProgressOverlay* shown :
         window->findChildren<ExportProgressOverlay*>(Qt::FindDirectChildrenOnly)) {
        // An overlay whose model was destroyed reports null here and so does not match; a new one
        // is then made.
        if (shown->model() == model) {
            return shown;
        }
    }
    return new ExportProgressOverlay(model, window);
}

ExportProgressOverlay::ExportProgressOverlay(ExportProgressModel* model, QWidget* window)
    : QObject(window), _model(model), _window(window) {
    // The panel and the toast are built the first time there is something to show: the overlay
    // stands over every home window from its first paint, and most never export.
    window->installEventFilter(this);
    if (model) {
        connect(model, &ExportProgressModel::panelChanged, this, &ExportProgressOverlay::syncPanel);
        connect(model, &ExportProgressModel::toastChanged, this, &ExportProgressOverlay::syncToast);
    }
    // The signals report later changes; these two calls pick up a state the model already had,
    // such as an export in progress when the window opens.
    syncPanel();
    syncToast();
}

void ExportProgressOverlay::buildPanel() {
    // A flag rather than a null test on _panel: when the window has deleted the panel, a late
    // signal must not build another.
    _panelBuilt = true;
    _panel = new QWidget(_window);
    _panel->setObjectName(QStringLiteral("exportProgressPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setFixedSize(kPanelWidth, kPanelHeight);
    _panel->setStyleSheet(boxStyle(Theme::current().colors.loadingBox));
    auto* row = new QHBoxLayout(_panel);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(new Spinner(_panel));
    _panelText = plainLabel(_panel);
    QFont small = _panelText->font();
    small.setPixelSize(13);
    _panelText->setFont(small);
    row->addWidget(_panelText, 1);
    addShadow(_panel);
    // An explicit hide keeps the panel from appearing along with a window that is shown later;
    // syncPanel() decides its visibility.
    _panel->hide();
}

void ExportProgressOverlay::buildToast() {
    _toastBuilt = true;
    _toast = new QWidget(_window);
    _toast->setObjectName(QStringLiteral("exportResultToast"));
    _toast->setAttribute(Qt::WA_StyledBackground);
    // Only the width is fixed; the height follows the wrapped text through adjustSize() in
    // syncToast().
    _toast->setFixedWidth(kToastWidth);
    auto* box = new QHBoxLayout(_toast);
    box->setContentsMargins(16, 10, 16, 10);
    _toastText = plainLabel(_toast);
    _toastText->setAlignment(Qt::AlignCenter);
    _toastText->setWordWrap(true);
    QFont text = _toastText->font();
    text.setPixelSize(14);
    _toastText->setFont(text);
    box->addWidget(_toastText);
    addShadow(_toast);
    _toast->hide();
}

ExportProgressOverlay::~ExportProgressOverlay() {
    // The window would otherwise keep both widgets after the overlay is gone. Either pointer may
    // be null already, which delete accepts.
    delete _panel.data();
    delete _toast.data();
}

QString ExportProgressOverlay::panelLine() const {
    // Gives the line as displayed, after any cut, and an empty string while the panel or its
    // window is hidden.
    return _panel && _panel->isVisible() ? _panelText->text() : QString();
}

QString ExportProgressOverlay::toastLine() const {
    return _toast && _toast->isVisible() ? _toastText->text() : QString();
}

bool ExportProgressOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize) {
        place();
    }
    // The base filter returns false, so the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}

void ExportProgressOverlay::syncPanel() {
    if (_model && _window && !_panelBuilt && _model->panelShown()) {
        buildPanel();
    }
    if (!_model || !_panel) {
        return;
    }
    // The line is cut with an ellipsis when it does not fit.
    const QString line = _model->panelText();
    // Left margin, ring, spacing and right margin taken off the width: 200 - 12 - 16 - 12 - 12 =
    // 148 px. Keep it in step with the layout in buildPanel().
    const int room = kPanelWidth - 12 - 16 - 12 - 12;
    _panelText->setText(_panelText->fontMetrics().elidedText(line, Qt::ElideRight, room));
    _panel->setVisible(_model->panelShown());
    place();
}

void ExportProgressOverlay::syncToast() {
    if (_model && _window && !_toastBuilt && _model->toastShown()) {
        buildToast();
    }
    if (!_model || !_toast) {
        return;
    }
    const Theme& theme = Theme::current();
    // Set on each change because the background depends on the outcome.
    _toast->setStyleSheet(
        boxStyle(_model->toastIsError() ? theme.colors.dangerRed : theme.colors.brandGreen));
    _toastText->setText(_model->toastText());
    // Must follow the new text, or the toast would keep the height of the previous message.
    _toast->adjustSize();
    _toast->setVisible(_model->toastShown());
    place();
}

void ExportProgressOverlay::place() {
    if (!_window) {
        return;
    }
    const int width = _window->width();
    // The toast above the panel, as both stand at the same place.
    for (QWidget* w : {_panel.data(), _toast.data()}) {
        if (w) {
            // In a window 1000 px wide the panel lands at x = 400 and the toast at x = 375.
            // Raising on each call also lifts them above children the window gained since.
            w->move((width - w->width()) / 2, kTop);
            w->raise();
        }
    }
}

}  // namespace vorlen::exporting::ui
