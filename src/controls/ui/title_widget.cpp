/*
 * Lays out an arrow button, a title label and a stretch in one row, and runs the same callback for
 * a click on the button and a left-button release on the label. An empty callback makes both do
 * nothing.
 */
#include "controls/ui/title_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "controls/ui/dialog_parts.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::controls {

TitleWidget::TitleWidget(const QString& title, std::function<void()> back, QWidget* parent)
    : QWidget(parent), _onBack(std::move(back)) {
    const Theme& theme = Theme::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(6);
    _back = dialog_parts::iconButton(QStringLiteral("assets/svg/ic_arrowLeft.svg"), 20, this);
    _back->setObjectName(QStringLiteral("titleBack"));
    _back->setCursor(Qt::PointingHandCursor);
    connect(_back, &QPushButton::clicked, this, [this] {
        if (_onBack) {
            _onBack();
        }
    });
    _title = plainLabel(title, this);
    _title->setObjectName(QStringLiteral("titleText"));
    _title->setFont(theme.font(theme.fonts.title, true));
    _title->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so its releases are caught by filtering its events here.
    _title->installEventFilter(this);
    row->addWidget(_back);
    row->addWidget(_title);
    // The stretch takes the spare width, which keeps the arrow and the title together at the left.
    row->addStretch(1);
}

bool TitleWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _title && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (_onBack) {
            _onBack();
        }
        // The release is consumed here even when there is no callback, so the label does not
        // handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace vorlen::controls
