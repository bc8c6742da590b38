#include "detail/ui/append_records_tab.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "detail/note_detail_logic.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/content_text.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {

AppendRecordsTab::AppendRecordsTab(RightTabViewController* controller, AppendEditorFactory editor,
                                   QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("appendRecordsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(_scroll);
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(16, 8, 16, 8);
    _scroll->setWidget(body);
    outer->addWidget(_scroll, 1);
    if (_controller && editor) {
        _input = new QFrame(this);
        _input->setObjectName(QStringLiteral("appendInputBox"));
        _input->setStyleSheet(
            QStringLiteral("#appendInputBox{background:white;border:1px solid #E8EAEA;border-radius:12px;}"));
        auto* shadow = new QGraphicsDropShadowEffect(_input);
        shadow->setBlurRadius(12);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 20));
        _input->setGraphicsEffect(shadow);
        _input->setMaximumHeight(kInputHeight);
        auto* inside = new QVBoxLayout(_input);
        inside->setContentsMargins(8, 8, 8, 8);
        QPointer<AppendRecordsTab> self(this);
        _editor = editor(
            [self] {
                if (self) {
                    self->onSent();
                }
            },
            [self](bool hasImages) {
                if (self && self->_input) {
                    self->_input->setMaximumHeight(hasImages ? kInputHeightWithImages : kInputHeight);
                }
            },
            _input);
        if (_editor) {
            inside->addWidget(_editor);
        }
        auto* inset = new QHBoxLayout();
        inset->setContentsMargins(16, 8, 16, 8);
        inset->addWidget(_input);
        outer->addLayout(inset);
    }
    if (_controller) {
        connect(_controller, &RightTabViewController::badgesChanged, this, &AppendRecordsTab::rebuild);
    }
    rebuild();
}

void AppendRecordsTab::onSent() {
    if (!_controller) {
        return;
    }
    // The note is read again with its new record, which the list shows first.
    if (NoteDetailLogic* logic = _controller->detail()) {
        logic->refreshAfterAppendAdded();
    }
    QTimer::singleShot(0, this, [this] { _scroll->verticalScrollBar()->setValue(0); });
}

void AppendRecordsTab::rebuild() {
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* body = _column->parentWidget();
    QList<ContentBean> records = _controller ? _controller->appendNotes() : QList<ContentBean>();
    if (records.isEmpty()) {
        QLabel* none = plainLabel(QStringLiteral("暂无追记"), body);
        none->setAlignment(Qt::AlignCenter);
        _column->addWidget(none, 1);
        return;
    }
    std::stable_sort(records.begin(), records.end(), [](const ContentBean& a, const ContentBean& b) {
        return a.create_time.value_or(0) > b.create_time.value_or(0);
    });
    QWidget* target = nullptr;
    for (const ContentBean& r : records) {
        QLabel* card = plainLabel(plainTextOf(r.content.value_or(ContentList())), body);
        card->setObjectName(QStringLiteral("appendRecord_") + r.unique_id.value_or(QString()));
        card->setWordWrap(true);
        card->setTextInteractionFlags(Qt::TextSelectableByMouse);
        _column->addWidget(card);
        if (_controller->targetAppendId() && r.unique_id == *_controller->targetAppendId()) {
            target = card;
        }
    }
    _column->addStretch(1);
    // The record the page was opened for starts at the top, once.
    if (target && !_targetShown) {
        _targetShown = true;
        QPointer<QWidget> guard(target);
        QTimer::singleShot(0, this, [this, guard] {
            if (guard) {
                _scroll->widget()->adjustSize();
                _scroll->verticalScrollBar()->setValue(guard->y());
            }
        });
    }
}

}  // namespace vorlen::detail::ui
