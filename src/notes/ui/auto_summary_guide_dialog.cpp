#include "notes/ui/auto_summary_guide_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::notes::ui {

AutoSummaryGuideDialog::AutoSummaryGuideDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("autoSummaryGuide"));
    setModal(true);
    setMaximumWidth(kMaxWidth);
    const ThemeColors& c = Theme::current().colors;
    setStyleSheet(QStringLiteral("#autoSummaryGuide { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                 "stop:0 %1, stop:1 %2); border-radius: 12px; }")
                      .arg(c.paleGreen.name(), c.surface.name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 24, 20, 20);
    layout->setSpacing(12);

    auto* title = richLabel(QStringLiteral("支持开启<span style=\"color:%1\">自动总结</span>多模态内容啦")
                                .arg(c.brandGreen.name()),
                            this);
    title->setObjectName(QStringLiteral("autoSummaryGuideTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* text = plainLabel(QStringLiteral("上传图片、音视频等，自动提取文字或AI总结"), this);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.secondaryText.name()));
    layout->addWidget(text);

    const QPixmap picture(QStringLiteral(":/assets/images/auto_summary_image.png"));
    if (!picture.isNull()) {
        auto* image = plainLabel(this);
        image->setPixmap(picture.scaledToHeight(69, Qt::SmoothTransformation));
        image->setAlignment(Qt::AlignCenter);
        layout->addWidget(image);
    }

    auto* go = new QPushButton(QStringLiteral("去设置"), this);
    go->setObjectName(QStringLiteral("autoSummaryGuideGo"));
    go->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 8px;")
                          .arg(c.brandGreen.name(), c.onDark.name()));
    layout->addWidget(go);
    auto* later = new QPushButton(QStringLiteral("暂不考虑"), this);
    later->setObjectName(QStringLiteral("autoSummaryGuideLater"));
    later->setFlat(true);
    layout->addWidget(later);
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
}

QCoro::Task<bool> AutoSummaryGuideDialogPort::ask() {
    QPointer<AutoSummaryGuideDialog> dialog = new AutoSummaryGuideDialog(_window ? _window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await finished;
    if (!dialog) {
        co_return false;
    }
    const bool accepted = dialog->result() == QDialog::Accepted;
    dialog->deleteLater();
    co_return accepted;
}

void AutoSummaryGuideDialogPort::openSettings() {
    if (_openSettingsPage) {
        _openSettingsPage();
    }
}

}  // namespace vorlen::notes::ui
