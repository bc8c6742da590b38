/*
 * Dims a host page with a half-black child widget that carries a centred text. Showing, dismissing
 * and changing the host only record the wanted state, then run one routine that brings the mask in
 * line with it, so these calls may come in any order. The mask is built once both a host and a
 * request to show exist, is hidden on dismissal, and is rebuilt for another host.
 */
#include "notes/ui/page_loading_overlay.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "foundation/theme.h"

namespace vorlen::notes::ui {

namespace {

/// Covers its parent and follows its size; takes the pointer so nothing under it reacts.
class LoadingMask final : public QWidget {
public:
    LoadingMask(QWidget* parent, QString text) : QWidget(parent), _text(std::move(text)) {
        setObjectName(QStringLiteral("loadingOverlay"));
        setAttribute(Qt::WA_NoSystemBackground);
        // Qt does not resize a child along with its parent, so the mask watches the parent's
        // events to follow its size.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    void setText(const QString& text) {
        _text = text;
        update();
    }
    [[nodiscard]] const QString& text() const { return _text; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (watched == parentWidget() && event->type() == QEvent::ChildAdded) {
            raise();  // the panels added to the page later stay under it
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        const Theme& theme = Theme::current();
        QPainter p(this);
        p.fillRect(rect(), ThemeColors::withAlpha(theme.colors.black, 0.5));
        p.setPen(theme.colors.surface);
        p.setFont(theme.font(theme.fonts.body));
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
};

}  // namespace

PageLoadingOverlay::~PageLoadingOverlay() {
    // The mask is the host's child and may have been destroyed with it; the QPointer is then null,
    // and deleting null does nothing.
    delete _mask.data();
}

void PageLoadingOverlay::setHost(QWidget* host) {
    _host = host;
    place();
}

void PageLoadingOverlay::show(const QString& text) {
    _text = text;
    _shown = true;
    place();
}

void PageLoadingOverlay::dismiss() {
    _shown = false;
    place();
}

QWidget* PageLoadingOverlay::mask() const {
    return _mask && _mask->isVisible() ? _mask.data() : nullptr;
}

void PageLoadingOverlay::place() {
    if (!_shown || !_host) {
        if (_mask) {
            _mask->hide();
        }
        return;
    }
    if (!_mask || _mask->parentWidget() != _host) {
        delete _mask.data();
        _mask = new LoadingMask(_host, _text);
    }
    // The cast holds because `_mask` is only ever assigned a LoadingMask.
    static_cast<LoadingMask*>(_mask.data())->setText(_text);
    _mask->show();
    _mask->raise();
}

}  // namespace vorlen::notes::ui
