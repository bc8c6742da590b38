/*
 * Builds a modal card that offers the automatic summary setting and turns the user's choice into a
 * bool that a coroutine can wait for. The constructor stacks heading, text, illustration and two
 * buttons, and ties the buttons to accept() and reject(). ask() opens the card, suspends until the
 * dialog reports its end and reads the result; openSettings() is a separate call, so the caller
 * decides what follows a yes. The port holds two callbacks and no dialog between calls.
 */
#include "notes/ui/auto_summary_guide_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"

namespace vorlen::notes::ui {

namespace {

constexpr int kMargin = 20;
constexpr int kLineWidth = 100;
constexpr int kLineHeight = 12;
// Out of 255, so the line shows at about 43 % opacity.
constexpr int kLineAlpha = 110;
constexpr int kImageHeight = 69;

// The illustration across the card: its picture centred on a rounded pale panel.
QPixmap illustration(int width, qreal ratio) {
    // Sized in device pixels and then given the ratio, so the drawing below stays in logical
    // units: width 286 at ratio 2 makes a 572 x 138 pixmap.
    QPixmap out(QSize(width, kImageHeight) * ratio);
    out.setDevicePixelRatio(ratio);
    const ThemeColors& c = Theme::current().colors;
    // A new QPixmap has undefined content, so it is filled before anything is drawn on it.
    out.fill(c.clear);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(c.paleGreen);
    painter.drawRoundedRect(QRectF(0, 0, width, kImageHeight), 8, 8);
    // 69 - 21 leaves a square of 48; at width 286 it lands at (119, 10), the half of 10.5 being
    // cut off.
    const int side = kImageHeight - 21;
    const QPixmap picture =
        SvgAssets::pixmap(QStringLiteral("assets/images/auto_summary_image.png"), QSize(side, side), ratio);
    painter.drawPixmap(QPoint((width - side) / 2, (kImageHeight - side) / 2), picture);
    return out;
}

}  // namespace

AutoSummaryGuideDialog::AutoSummaryGuideDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("autoSummaryGuide"));
    setModal(true);
    setMaximumWidth(kMaxWidth);
    const ThemeColors& c = Theme::current().colors;
    // The selector repeats the object name set above, which keeps the gradient on the card and off
    // its child widgets; change both together.
    setStyleSheet(QStringLiteral("#autoSummaryGuide { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                 "stop:0 %1, stop:1 %2); border-radius: 12px; }")
                      .arg(c.paleGreen.name(), c.surface.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, 24, kMargin, kMargin);
    layout->setSpacing(12);

    // The title stands over its decorative line, which runs under its lower half.
    auto* heading = new QWidget(this);
    // Both labels go into cell (0, 0) and so overlap; the line is created first, which puts it
    // behind the title.
    auto* stack = new QGridLayout(heading);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* line = plainLabel(heading);
    line->setObjectName(QStringLiteral("autoSummaryGuideLine"));
    QColor stroke = c.brandGreen;
    stroke.setAlpha(kLineAlpha);
    line->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/images/auto_summary_line.png"),
                                      QSize(kLineWidth, kLineHeight), devicePixelRatioF(), stroke));
    stack->addWidget(line, 0, 0, Qt::AlignHCenter | Qt::AlignBottom);
    auto* title = richLabel(QStringLiteral("支持开启<span style=\"color:%1\">自动总结</span>多模态内容啦")
                                .arg(c.brandGreen.name()),
                            heading);
    title->setObjectName(QStringLiteral("autoSummaryGuideTitle"));
    title->setAlignment(Qt::AlignCenter);
    stack->addWidget(title, 0, 0);
    layout->addWidget(heading);

    auto* text = plainLabel(QStringLiteral("上传图片、音视频等，自动提取文字或AI总结"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.secondaryText.name()));
    layout->addWidget(text);

    auto* image = plainLabel(this);
    image->setObjectName(QStringLiteral("autoSummaryGuideImage"));
    image->setPixmap(illustration(kMaxWidth - 2 * kMargin, devicePixelRatioF()));
    layout->addWidget(image);

    auto* go = new QPushButton(QStringLiteral("去设置"), this);
    go->setObjectName(QStringLiteral("autoSummaryGuideGo"));
    go->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 8px;")
                          .arg(c.brandGreen.name(), c.onDark.name()));
    layout->addWidget(go);
    auto* later = new QPushButton(QStringLiteral("暂不考虑"), this);
    later->setObjectName(QStringLiteral("autoSummaryGuideLater"));
    later->setFlat(true);
    layout->addWidget(later);
    // Escape also ends in reject(), so ask() answers false for it as for the second button.
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
}

QCoro::Task<bool> AutoSummaryGuideDialogPort::ask() {
    QPointer<AutoSummaryGuideDialog> dialog = new AutoSummaryGuideDialog(_window ? _window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // The dialog has to outlive its closing, because result() is read after the wait.
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await finished;
    // The QPointer turns null if the dialog was destroyed meanwhile, for example with its parent
    // window; that counts as a no.
    if (!dialog) {
        co_return false;
    }
    const bool accepted = dialog->result() == QDialog::Accepted;
    // Deletion waits for the event loop, since this coroutine may be resumed from within the
    // dialog's own signal.
    dialog->deleteLater();
    co_return accepted;
}

void AutoSummaryGuideDialogPort::openSettings() {
    // An empty callback makes this a no-op.
    if (_openSettingsPage) {
        _openSettingsPage();
    }
}

}  // namespace vorlen::notes::ui
