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
#include "models/note_text.h"
#include "notes/composer/append/append_record_actions.h"
#include "notes/content_utils.h"

namespace vorlen::notes {

namespace {

QLabel* caption(const QString& text, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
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
    const UploadStatusType state = _record.isUploadSuccess;
    if (state == UploadStatusType::uploading || state == UploadStatusType::notUpload) {
        _state = caption(QStringLiteral("待同步"), colors.warningOrange, this);
        _state->setObjectName(QStringLiteral("appendRecordWaiting"));
        _header->addWidget(_state);
    } else if (state == UploadStatusType::uploadFail) {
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
    auto* body = new QLabel(note_text::getCopyValue(_record.content.value_or(ContentList{})).trimmed(), this);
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
    if (ContentUtils::getIsEdit(_record)) {
        add(QStringLiteral("appendRecordEdit"), QStringLiteral("编辑"),
            QStringLiteral(":/assets/svg/ic_edit.svg"), colors.brandGreen, [this] { onEditTap(); });
    }
    add(QStringLiteral("appendRecordCopy"), QStringLiteral("复制"),
        QStringLiteral(":/assets/svg/ic_copy.svg"), colors.brandGreen, [this] { onCopyTap(); });
    add(QStringLiteral("appendRecordDelete"), QStringLiteral("删除"),
        QStringLiteral(":/assets/svg/ic_delete.svg"), colors.appendDeleteHover, [this] { onDeleteTap(); });
    add(QStringLiteral("appendRecordShare"), QStringLiteral("分享"),
        QStringLiteral(":/assets/svg/ic_share.svg"), colors.brandGreen, [this] {
            if (_deps.share) {
                _deps.share(_record);
            }
        });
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
    const bool compact = headerWidth < kCompactBelow;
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
    SendPointManager::sendPointActionType(PointActionType::appendRecordEdit);
}

void AppendRecordCard::onCopyTap() {
    QApplication::clipboard()->setText(note_text::getCopyValue(_record.content.value_or(ContentList{})));
    ToastUtil::showSuccessToast(QStringLiteral("复制成功"));
    SendPointManager::sendPointActionType(PointActionType::appendRecordCopy);
}

void AppendRecordCard::onDeleteTap() {
    const bool online = _deps.online ? _deps.online() : true;
    if (!online) {
        ToastUtil::showWaringToast(AppendRecordActions::kOffline);
        return;
    }
    QPointer<AppendRecordCard> self(this);
    auto holder = std::make_shared<QPointer<controls::AffirmDialogWidget>>();
    _dialog = new controls::AffirmDialogWidget(
        window(), QStringLiteral("删除"), kDeleteText, QStringLiteral("确定删除"), {},
        [self, holder] {
            if (*holder) {
                (*holder)->accept();
            }
            if (!self || !self->_deps.actions) {
                return;
            }
            [](QPointer<AppendRecordCard> self) -> QCoro::Task<> {
                ContentBean parent = self->_parent;
                AppendRecordActions* actions = self->_deps.actions;
                auto changed = self->_deps.parentChanged;
                QCoro::Task<bool> deleting = actions->deleteRecord(parent, self->_record);
                // The parent changes at once (before the peer answers).
                if (changed) {
                    changed(parent);
                }
                co_await std::move(deleting);
            }(self);
        },
        _deps.dialogs);
    *holder = _dialog;
    SendPointManager::sendPointActionType(PointActionType::appendRecordSureDelete);
    _dialog->show();
}

}  // namespace vorlen::notes
