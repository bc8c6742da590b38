/*
 * Lays out the password page and keeps it in step with its controller. Typed digits and the forget
 * link go to the controller; its step, password and focus signals come back and change the
 * widgets. Until the controller knows whether a password exists, only the spinner shows in place
 * of the body. The controller is started once, after the page is first shown, and told of the
 * close before it is deleted with the page.
 */
#include "safety_box/ui/safety_box_pwd_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/password_input_widget.h"
#include "controls/ui/title_widget.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "safety_box/safe_box_pwd_controller.h"

namespace vorlen::safety_box::ui {

SafetyBoxPwdPage::SafetyBoxPwdPage(SafeBoxPwdController* controller, std::function<void()> back,
                                   QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("safetyBoxPwdPage"));
    // The page takes ownership here, so the caller must pass a live controller and must not delete
    // it.
    _controller->setParent(this);
    const Theme& theme = Theme::current();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.colors.passwordBackground);
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without the title bar `back` is dropped and titleBar() returns null.
    if (_controller->showsTitleBar()) {
        _titleBar = new controls::TitleWidget(QStringLiteral("请输入密码"), std::move(back), this);
        column->addWidget(_titleBar);
    }
    _spinner = new QProgressBar(this);
    _spinner->setObjectName(QStringLiteral("safetyBoxSpinner"));
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setFixedSize(120, 4);
    column->addStretch(2);
    column->addWidget(_spinner, 0, Qt::AlignHCenter);
    _body = new QWidget(this);
    auto* body = new QVBoxLayout(_body);
    body->setSpacing(16);
    // The note encryption form starts 8 pixels from the top instead of 40; a page without
    // arguments counts as the ordinary one.
    const bool dialog = _controller->args() && _controller->args()->forNoteEncryption();
    body->addSpacing(dialog ? 8 : 40);
    auto* lock = plainLabel(_body);
    lock->setPixmap(SvgAssets::pixmap(QStringLiteral("assets/images/safety_box/safety_box_lock.png"),
                                      QSize(32, 32), devicePixelRatioF()));
    lock->setAlignment(Qt::AlignCenter);
    // A 64 pixel square with a 32 pixel corner radius draws as a full circle behind the 32 pixel
    // picture.
    lock->setFixedSize(64, 64);
    lock->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 32px;").arg(Theme::css(theme.colors.surface)));
    body->addWidget(lock, 0, Qt::AlignHCenter);
    _heading = plainLabel(_body);
    _heading->setObjectName(QStringLiteral("safetyBoxPwdHeading"));
    _heading->setFont(theme.font(theme.fonts.title, true));
    body->addWidget(_heading, 0, Qt::AlignHCenter);
    // The controller and the input are both deleted along with the page, so the callbacks below
    // check that the controller is still there instead of relying on the order of deletion.
    QPointer<SafeBoxPwdController> owner(_controller);
    _input = new controls::PasswordInputWidget(
        [owner](const QString& digits) {
            if (owner) {
                owner->onInputComplete(digits);
            }
        },
        4, _body);
    body->addWidget(_input, 0, Qt::AlignHCenter);
    _hint = plainLabel(_body);
    _hint->setObjectName(QStringLiteral("safetyBoxPwdHint"));
    _hint->setAlignment(Qt::AlignCenter);
    body->addWidget(_hint, 0, Qt::AlignHCenter);
    _shared = plainLabel(QStringLiteral("保险柜与笔记加密共用同一密码"), _body);
    _shared->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(theme.colors.tertiaryText)));
    body->addWidget(_shared, 0, Qt::AlignHCenter);
    _forget = new QPushButton(QStringLiteral("忘记密码"), _body);
    _forget->setObjectName(QStringLiteral("safetyBoxForgetLink"));
    _forget->setFlat(true);
    _forget->setCursor(Qt::PointingHandCursor);
    _forget->setStyleSheet(
        QStringLiteral("color: %1; border: none;").arg(Theme::css(theme.colors.brandGreen)));
    connect(_forget, &QPushButton::clicked, this, [owner] {
        if (owner) {
            owner->onForgetPwdTap();
        }
    });
    body->addWidget(_forget, 0, Qt::AlignHCenter);
    column->addWidget(_body, 0, Qt::AlignHCenter);
    column->addStretch(3);
    // Both signals lead to the same rebuild(), which reads the whole state afresh, so it does not
    // matter which of them comes first.
    connect(_controller, &SafeBoxPwdController::stepChanged, this, &SafetyBoxPwdPage::rebuild);
    connect(_controller, &SafeBoxPwdController::hasPasswordChanged, this, &SafetyBoxPwdPage::rebuild);
    connect(_controller, &SafeBoxPwdController::focusWanted, this, [this](bool focus) {
        if (focus) {
            _input->field()->setFocus();
        } else {
            _input->field()->clearFocus();
        }
    });
    // Sets the first state by hand, since no signal may have fired yet.
    rebuild();
}

SafetyBoxPwdPage::~SafetyBoxPwdPage() {
    // The controller is a child object, and children are deleted only after this body has run, so
    // it can still be called here.
    _controller->onClose();
}

void SafetyBoxPwdPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the page reappears, for instance after another page covered
    // it; the flag keeps the flow from starting again.
    if (!_started) {
        _started = true;
        // After the first frame, as the flow expects.
        QPointer<SafeBoxPwdController> owner(_controller);
        QTimer::singleShot(0, this, [owner] {
            if (owner) {
                owner->start();
            }
        });
    }
}

void SafetyBoxPwdPage::rebuild() {
    const Theme& theme = Theme::current();
    const bool known = _controller->hasPassword().has_value();
    _spinner->setVisible(!known);
    _body->setVisible(known);
    // The step is not read until the password state is known; hasPasswordChanged brings control
    // back here.
    if (!known) {
        return;
    }
    const PwdStepInfo& info = stepInfo(_controller->step());
    _heading->setText(info.title);
    const QString hint = _controller->currentHintText();
    // An empty hint is hidden so that it takes no room in the column.
    _hint->setVisible(!hint.isEmpty());
    _hint->setText(hint);
    _hint->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(Theme::css(info.isError ? theme.colors.dangerRed : theme.colors.tertiaryText)));
    // The note about the shared password and the forget link appear and vanish together, by the
    // step's one flag.
    _shared->setVisible(info.showForgetPwd);
    _forget->setVisible(info.showForgetPwd);
    // Each rebuild empties the boxes, so digits typed for one step are not carried into the next.
    _input->field()->clear();
    // The constructor's rebuild() runs before the page is visible and so leaves the focus alone.
    if (isVisible()) {
        _input->field()->setFocus();
    }
}

}  // namespace vorlen::safety_box::ui
