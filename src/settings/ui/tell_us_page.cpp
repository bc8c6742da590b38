/*
 * Builds a small feedback form and sends its text through TellUsLogic from a coroutine that may
 * outlast the page. The outcome is emitted as submitted(sent) either way; only success shows the
 * toast and runs the back action.
 */
#include "settings/ui/tell_us_page.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "controls/ui/title_widget.h"
#include "foundation/toast_util.h"
#include "settings/tell_us_logic.h"

namespace vorlen::settings::ui {

TellUsPage::TellUsPage(TellUsLogic& logic, std::function<void()> back, QWidget* parent)
    : QWidget(parent), _logic(logic), _back(std::move(back)) {
    setObjectName(QStringLiteral("tellUsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    column->addWidget(new controls::TitleWidget(QStringLiteral("意见反馈"), _back, this));
    column->addSpacing(10);
    _field = new QPlainTextEdit(this);
    _field->setObjectName(QStringLiteral("tellUsField"));
    _field->setPlaceholderText(QStringLiteral("请输入反馈内容"));
    _field->setFrameShape(QFrame::NoFrame);
    column->addWidget(_field, 1);
    _submit = new QPushButton(QStringLiteral("提交"), this);
    _submit->setObjectName(QStringLiteral("tellUsSubmit"));
    _submit->setCursor(Qt::PointingHandCursor);
    column->addWidget(_submit, 0, Qt::AlignHCenter);
    connect(_submit, &QPushButton::clicked, this, &TellUsPage::submit);
}

void TellUsPage::submit() {
    // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda at the first suspension. The text is
    // therefore a snapshot taken at the press.
    [](QPointer<TellUsPage> self, TellUsLogic* logic, QString text) -> QCoro::Task<> {
        auto sending = logic->submit(text);
        const bool sent = co_await std::move(sending);
        if (!self) {
            co_return;
        }
        if (sent) {
            ToastUtil::showWaringToast(QStringLiteral("提交成功"));
        }
        Q_EMIT self->submitted(sent);
        if (sent && self->_back) {
            // Runs a copy because going back may destroy the page, and with it the std::function
            // being executed.
            const std::function<void()> back = self->_back;
            back();
        }
    }(this, &_logic, _field->toPlainText());
}

}  // namespace vorlen::settings::ui
