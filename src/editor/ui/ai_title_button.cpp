/*
 * Runs title generation from a click and shows its progress: the click hands over to the
 * generator, whose generatingChanged signal then switches the cursor, the spinner timer and the
 * painted picture. Painting asks the generator for its state each time, so the button itself keeps
 * no busy flag, just the spin angle.
 */
#include "editor/ui/ai_title_button.h"

#include "editor/ai_title_generator.h"
#include "foundation/theme.h"

#include <QPainter>
#include <QTimer>

namespace vorlen::editor {

namespace {
const QColor kGreen = Theme::current().colors.editorGreen;
}

AiTitleButton::AiTitleButton(RichTextController* controller, QWidget* editor, QSize iconSize, int rightMargin,
                             DioManager* client, QWidget* parent)
    : QAbstractButton(parent),
      _generator(new AiTitleGenerator(controller, client, this)),
      _editor(editor),
      _iconSize(iconSize),
      _rightMargin(rightMargin) {
    setToolTip(QStringLiteral("AI生成标题"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    auto* spinner = new QTimer(this);
    spinner->setInterval(50);
    connect(spinner, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 50 ms make one turn in 600 ms; the remainder keeps the
        // angle below 360.
        _spin = (_spin + 30) % 360;
        update();
    });
    connect(_generator, &AiTitleGenerator::generatingChanged, this, [this, spinner] {
        const bool busy = _generator->generating();
        setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        busy ? spinner->start() : spinner->stop();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &AiTitleButton::onClicked);
}

QSize AiTitleButton::sizeHint() const {
    return {_iconSize.width() + _rightMargin, _iconSize.height()};
}

void AiTitleButton::onClicked() {
    if (_generator->generating()) {
        return;
    }
    // The button takes no focus itself, and the editor may already be gone, which the QPointer
    // reports as null.
    if (_editor) {
        _editor->setFocus();
    }
    _generator->generateTitle();  // runs on by itself
}

void AiTitleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF icon(0, (height() - _iconSize.height()) / 2.0, _iconSize.width(), _iconSize.height());
    if (_generator->generating()) {
        p.setPen(QPen(kGreen, 2, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and grow anticlockwise, so the negated start turns
        // the ring clockwise; the 270 degree sweep leaves a quarter open.
        p.drawArc(icon.adjusted(2, 2, -2, -2), -_spin * 16, 270 * 16);
        return;
    }
    p.setPen(QPen(kGreen, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(icon.adjusted(1, 1, -1, -1), 4, 4);
    QFont f = font();
    f.setPixelSize(int(_iconSize.height() * 0.5));
    f.setBold(true);
    p.setFont(f);
    p.setPen(kGreen);
    p.drawText(icon, Qt::AlignCenter, QStringLiteral("AI"));
}

}  // namespace vorlen::editor
