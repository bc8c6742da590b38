/*
 * Swaps the widget under the note list between the wrapped child and a bar of batch buttons. Both
 * sit in one stacked layout, and the list controller's batchModeChanged signal picks which is
 * shown; the buttons never switch it themselves. A click reads the ticked ids from the list
 * controller at that moment and passes them to the batch operations. Both objects are held through
 * QPointers, because this widget owns neither and may outlive them.
 */
#include "notes/operations/ui/batch_operate_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedLayout>

#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "notes/operations/batch_operations.h"
#include "notes/operations/content_list_controller.h"

namespace vorlen::notes {

namespace {

QPushButton* barButton(const QString& text, const QColor& textColour, const QColor& ground, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(36);
    b->setStyleSheet(QStringLiteral("QPushButton{color:%1;background:%2;border:none;border-radius:8px;"
                                    "padding:0 16px;font-size:14px;}")
                         .arg(Theme::css(textColour), Theme::css(ground)));
    return b;
}

}  // namespace

BatchOperateWidget::BatchOperateWidget(QWidget* child, ContentListController& list, BatchOperations& batch,
                                       DioManager* client, QWidget* parent)
    : QWidget(parent), _list(&list), _batch(&batch), _client(client), _child(child) {
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    // Adding the child to the layout also makes this widget its parent, and so its owner. A null
    // child is allowed and leaves the bar as the only page.
    if (_child) {
        _stack->addWidget(_child);
    }
    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("batchBar"));
    _bar->setFixedHeight(kBarHeight);
    const ThemeColors& c = Theme::current().colors;
    auto* row = new QHBoxLayout(_bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Equal stretches before and after the buttons keep the group centred at any width.
    row->addStretch(1);
    const QColor lightRed = ThemeColors::withAlpha(c.dangerRed, 0.08);
    _delete = barButton(QStringLiteral("删除所选内容"), c.dangerRed, lightRed, _bar);
    _archive = barButton(QStringLiteral("归档所选内容"), c.dangerRed, lightRed, _bar);
    _move = barButton(QStringLiteral("移动到文件夹"), c.onDark, c.brandGreen, _bar);
    auto* separator = new QFrame(_bar);
    separator->setFixedSize(1, 20);
    separator->setStyleSheet(QStringLiteral("background:%1;").arg(Theme::css(c.divider)));
    _cancel = barButton(QStringLiteral("取消"), c.dialogText, c.buttonBar, _bar);
    // The casts give the braced list a single element type; QPushButton and QFrame pointers mixed
    // together would not deduce one.
    for (QWidget* w :
         {static_cast<QWidget*>(_delete), static_cast<QWidget*>(_archive), static_cast<QWidget*>(_move),
          static_cast<QWidget*>(separator), static_cast<QWidget*>(_cancel)}) {
        row->addWidget(w);
    }
    row->addStretch(1);
    _stack->addWidget(_bar);

    // The usage point of each button is sent on every tap, whatever the outcome.
    connect(_delete, &QPushButton::clicked, this, [this] {
        // Either object may be gone by the time of a click; the action is then skipped, but the
        // usage point below still goes out.
        if (_batch && _list) {
            _batch->batchSelectDelete(_list->batchSelectedIds());
        }
        SendPointManager::sendPointActionType(PointActionType::batchDelete, _client);
    });
    connect(_archive, &QPushButton::clicked, this, [this] {
        if (_batch && _list) {
            // The toast waits for the callback, since the result is not known when this call
            // returns.
            _batch->batchSelectArchive(NoteArchiveStatus::ARCHIVE, _list->batchSelectedIds(), [](bool ok) {
                ToastUtil::showWaringToast(ok ? QStringLiteral("归档成功") : QStringLiteral("归档失败"));
            });
        }
        SendPointManager::sendPointActionType(PointActionType::batchArchive, _client);
    });
    connect(_move, &QPushButton::clicked, this, [this] {
        if (_batch && _list) {
            // Runs on its own; the picker's outcome ends batch mode there.
            (void)_batch->batchMoveToFolder(_list->batchSelectedIds());
        }
        SendPointManager::sendPointActionType(PointActionType::folderBatchMoveClick, _client);
    });
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (_batch) {
            // Cancelling sends no usage point. The bar stays until the list controller reports the
            // change of mode.
            _batch->cancelBatchSelect();
        }
    });
    connect(&list, &ContentListController::batchModeChanged, this, &BatchOperateWidget::follow);
    // The signal reports later changes only, so the current mode is applied once by hand;
    // otherwise a widget built during batch mode would start on the child.
    follow(list.batchMode());
}

void BatchOperateWidget::follow(bool batchMode) {
    // Without a child the bar is shown in both modes, as there is no other page to switch to.
    _stack->setCurrentWidget(batchMode || !_child ? _bar : _child);
}

}  // namespace vorlen::notes
