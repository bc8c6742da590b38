#include "notes/composer/append/ui/append_record_card.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "controls/ui/affirm_dialog_widget.h"
#include "controls/ui/notice_controls.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"
#include "models/note_text.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/content_utils.h"

namespace vorlen::notes {

namespace {

QLabel* caption(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(Theme::current().fonts.caption);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

}  // namespace

AppendRecordCard::AppendRecordCard(ContentBean parent, ContentBean record, AppendRecordCardDeps deps,
                                   QWidget* parent_)
    : QWidget(parent_), _parent(std::move(parent)), _record(std::move(record)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("appendRecordCard"));
    setAttribute(Qt::WA_Hover);
    const ThemeColors& colors = Theme::current().colors;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(6);
    _header = new QHBoxLayout;
    _header->setContentsMargins(0, 0, 0, 0);
    _header->setSpacing(4);
    _header->addWidget(caption(QStringLiteral("追记"), colors.appendCardText, this));
    _header->addWidget(caption(_record.getCreateTime(), colors.appendCardText, this));
    _header->addStretch(1);
    const AppendRecordCardRules::State state = AppendRecordCardRules::stateOf(_record);
    if (state == AppendRecordCardRules::State::waiting) {
        _state = caption(QStringLiteral("待同步"), colors.warningOrange, this);
        _state->setObjectName(QStringLiteral("appendRecordWaiting"));
        _header->addWidget(_state);
    } else if (state == AppendRecordCardRules::State::failed) {
        auto* failed = new controls::CopyInfoWidget(
            colors.dangerRed, colors.dangerRed, QStringLiteral("上传失败"),
            QStringLiteral(":/assets/svg/ic_error.svg"),
            [this] {
                if (_deps.reUpload) {
                    _deps.reUpload(_record);
                }
            },
            false, this);
        failed->setObjectName(QStringLiteral("appendRecordFailed"));
        failed->setCursor(Qt::PointingHandCursor);
        _state = failed;
        _header->addWidget(_state);
    }
    column->addLayout(_header);
    auto* body = plainLabel(AppendRecordCardRules::copyText(_record).trimmed(), this);
    body->setObjectName(QStringLiteral("appendRecordBody"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette pal = body->palette();
    pal.setColor(QPalette::WindowText, colors.editorText);
    body->setPalette(pal);
    column->addWidget(body);
    buildActions();
    // A record moved to the recycle bin takes no space.
    setVisible(_record.status.value_or(1) != 2);
}

AppendRecordCard::~AppendRecordCard() = default;

void AppendRecordCard::buildActions() {
    delete _actions;
    const ThemeColors& colors = Theme::current().colors;
    _actions = new QWidget(this);
    _actions->setObjectName(QStringLiteral("appendRecordActions"));
    auto* row = new QHBoxLayout(_actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const auto add = [&](const QString& name, const QString& label, const QString& icon, const QColor& hover,
                         std::function<void()> tap) {
        auto* b = new controls::CopyInfoWidget(hover, colors.closeIcon, label, icon, std::move(tap), _compact,
                                               _actions);
        b->setObjectName(name);
        b->setCursor(Qt::PointingHandCursor);
        row->addWidget(b);
    };
    using Kind = AppendRecordCardRules::ActionKind;
    for (const AppendRecordCardRules::Action& a : AppendRecordCardRules::actions(_record)) {
        const QColor hover = a.kind == Kind::remove ? colors.appendDeleteHover : colors.brandGreen;
        add(a.name, a.label, a.icon, hover, [this, kind = a.kind] {
            switch (kind) {
                case Kind::edit:
                    onEditTap();
                    break;
                case Kind::copy:
                    onCopyTap();
                    break;
                case Kind::remove:
                    onDeleteTap();
                    break;
                case Kind::share:
                    if (_deps.share) {
                        _deps.share(_record);
                    }
                    break;
            }
        });
    }
    _header->addWidget(_actions);
    _actions->setVisible(_hovered);
}

void AppendRecordCard::setHovered(bool on) {
    if (_hovered == on) {
        return;
    }
    _hovered = on;
    _actions->setVisible(on);
}

void AppendRecordCard::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void AppendRecordCard::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void AppendRecordCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        onEditTap();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void AppendRecordCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int headerWidth = width() - 20;
    const bool compact = AppendRecordCardRules::compact(headerWidth);
    if (compact != _compact) {
        _compact = compact;
        buildActions();
    }
}

void AppendRecordCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::current().colors.appendCardBackground);
    p.drawRoundedRect(QRectF(rect()), Theme::current().sizes.cardRadius, Theme::current().sizes.cardRadius);
}

void AppendRecordCard::onEditTap() {
    if (_deps.edit) {
        _deps.edit(_parent, _record);
    }
    AppendRecordCardRules::reportEdit();
}

void AppendRecordCard::onCopyTap() {
    AppendRecordCardRules::copy(_record);
}

void AppendRecordCard::onDeleteTap() {
    _dialog = confirmAppendRecordDelete(window(), _parent, _record, _deps);
}

controls::AffirmDialogWidget* confirmAppendRecordDelete(QWidget* window, const ContentBean& parent,
                                                        const ContentBean& record,
                                                        const AppendRecordCardDeps& deps) {
    const bool online = deps.online ? deps.online() : true;
    if (!online) {
        ToastUtil::showWaringToast(AppendRecordActions::kOffline);
        return nullptr;
    }
    auto holder = std::make_shared<QPointer<controls::AffirmDialogWidget>>();
    QPointer<AppendRecordActions> actions = deps.actions;
    auto changed = deps.parentChanged;
    auto* dialog = new controls::AffirmDialogWidget(
        window, QStringLiteral("删除"), AppendRecordCardRules::kDeleteText, QStringLiteral("确定删除"), {},
        [holder, actions, changed, parent, record] {
            if (*holder) {
                (*holder)->accept();
            }
            if (!actions) {
                return;
            }
            [](QPointer<AppendRecordActions> actions, std::function<void(const ContentBean&)> changed,
               ContentBean parent, ContentBean record) -> QCoro::Task<> {
                QCoro::Task<bool> deleting = actions->deleteRecord(parent, record);
                // The parent changes at once (before the peer answers).
                if (changed) {
                    changed(parent);
                }
                co_await std::move(deleting);
            }(actions, changed, parent, record);
        },
        deps.dialogs);
    *holder = dialog;
    SendPointManager::sendPointActionType(PointActionType::appendRecordSureDelete);
    dialog->show();
    return dialog;
}

}  // namespace vorlen::notes
