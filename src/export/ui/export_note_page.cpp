/*
 * Builds the page that starts an export of all notes. The constructor puts a title row above a
 * scroll area, whose content is one card in a centred column; buildExportAllSection() fills the
 * card and sets the two button pointers. A press on the start button runs onExportTap(), which
 * lays the progress overlay over the window, calls the controller and shows a toast. The page
 * holds no progress itself: the overlay follows the model it is given.
 */
#include "export/ui/export_note_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "controls/ui/title_widget.h"
#include "export/export_note_controller.h"
#include "export/progress_dialog_helper.h"
#include "export/ui/export_progress_overlay.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::exporting::ui {

namespace {

// Limits of the card's column in pixels; between them the column follows the width of the page.
constexpr int kMinColumn = 300;
constexpr int kMaxColumn = 560;

QString textColour(const QColor& c) {
    return QStringLiteral("color:%1;").arg(Theme::css(c));
}

}  // namespace

ExportNotePage::ExportNotePage(ExportNoteController* controller, std::function<void()> back, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("exportNotePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    // The title widget takes over `back`; the parameter must not be used after this line.
    column->addWidget(new controls::TitleWidget(QStringLiteral("导出笔记"), std::move(back), this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content follow the viewport's width; without it the stretches below would have no
    // spare room to share out.
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* centred = new QHBoxLayout(inner);
    centred->setContentsMargins(0, 16, 0, 16);
    auto* body = new QWidget(inner);
    body->setMinimumWidth(kMinColumn);
    body->setMaximumWidth(kMaxColumn);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->addWidget(buildExportAllSection());
    bodyColumn->addStretch(1);
    centred->addStretch(1);
    // Stretches of 1, 10 and 1 give the body about ten twelfths of the width: some 500 px of 600.
    // At 1200 px its share would be 1000, so the maximum holds it at 560 and the two sides split
    // the rest.
    centred->addWidget(body, 10);
    centred->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
}

// Sets _format and _start, which are null until this has run. The card starts as a child of the
// page and moves to the column's body when the constructor adds it to that layout. Colours are
// read from the theme once, while building.
QWidget* ExportNotePage::buildExportAllSection() {
    const Theme& theme = Theme::current();
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("exportAllCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background and the radius on the card; without a selector the rule
    // would also apply to the labels and buttons inside it.
    card->setStyleSheet(QStringLiteral("#exportAllCard{background:%1;border-radius:8px;}")
                            .arg(Theme::css(theme.colors.surface)));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = plainLabel(QStringLiteral("导出全部笔记"), card);
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet(textColour(theme.colors.primaryText));
    column->addWidget(title);

    auto* explanation = plainLabel(
        QStringLiteral(
            "您的笔记数据将以 离线网页(.html) 或 Markdown(.md) "
            "的形式保存到本地。如果您保存的笔记较多，可能需要等待一段时间，在保存过程中请不要离开本页面。"),
        card);
    explanation->setObjectName(QStringLiteral("exportExplanation"));
    explanation->setWordWrap(true);
    QFont small = explanation->font();
    small.setPixelSize(12);
    explanation->setFont(small);
    explanation->setStyleSheet(textColour(theme.colors.secondaryText));
    column->addWidget(explanation);

    auto* label = plainLabel(QStringLiteral("导出格式："), card);
    label->setStyleSheet(textColour(theme.colors.primaryText));
    column->addWidget(label);

    auto* formats = new QHBoxLayout();
    // The one format, always selected: a press changes nothing.
    _format = new QPushButton(QStringLiteral("离线网页"), card);
    _format->setObjectName(QStringLiteral("exportFormatHtml"));
    _format->setCursor(Qt::PointingHandCursor);
    _format->setFlat(true);
    _format->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:1px solid %2;border-radius:6px;"
                       "padding:6px 14px;background:transparent;}")
            .arg(Theme::css(theme.colors.brandGreen), Theme::css(theme.colors.appColorAlpha10)));
    formats->addWidget(_format);
    formats->addStretch(1);
    column->addLayout(formats);

    _start = new QPushButton(QStringLiteral("立即导出"), card);
    _start->setObjectName(QStringLiteral("exportStartButton"));
    _start->setFixedSize(100, 36);
    _start->setCursor(Qt::PointingHandCursor);
    _start->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:6px;}")
                              .arg(Theme::css(theme.colors.onDark), Theme::css(theme.colors.brandGreen)));
    connect(_start, &QPushButton::clicked, this, [this] { onExportTap(); });
    column->addWidget(_start, 0, Qt::AlignLeft);
    return card;
}

void ExportNotePage::onExportTap() {
    // The controller is held by a QPointer, so it reads as null once the controller is destroyed;
    // a press that arrives while the page is hidden is dropped too.
    if (!_controller || !isVisible()) {
        return;
    }
    // The window's one panel shows the run; the run reports its own outcome, unawaited.
    ExportProgressOverlay::over(ProgressDialogHelper::model(), window());
    // The coroutine begins inside this call and runs to its first suspension, so the overlay is
    // already in place by then and the toast below comes after that first part.
    QCoro::Task<> running = _controller->exportNote();
    Q_UNUSED(running);
    ToastUtil::showInfoToast(ExportNoteController::kStarted);
}

}  // namespace vorlen::exporting::ui
