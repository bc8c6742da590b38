#include "detail/ui/qa_tab.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "detail/note_detail_logic.h"
#include "detail/ui/content_text.h"
#include "foundation/remote_log/user_action_manager.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

QPlainTextEdit* readOnlyText(QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    return text;
}

}  // namespace

QATab::Shown QATab::stateFor(const NoteDetailLogic& logic) {
    if (logic.isQALoading()) {
        return Shown::loading;
    }
    const auto& points = logic.qaPoints();
    if (logic.qaLoadFailed() || !points) {
        return Shown::empty;
    }
    if (points->status == 1) {
        return Shown::generating;
    }
    if (points->status == 2 && (points->hasOverview() || points->hasMarkdown())) {
        return Shown::markdown;
    }
    if (points->status == 2 && !points->list.isEmpty()) {
        return Shown::list;
    }
    return Shown::empty;
}

QATab::QATab(NoteDetailLogic* logic, QWidget* parent) : QWidget(parent), _logic(logic) {
    setObjectName(QStringLiteral("qaTab"));
    if (!_logic) {
        return;
    }
    const Theme& theme = Theme::current();
    _stack = new QStackedLayout(this);

    _busyPage = new QWidget(this);
    auto* busyColumn = new QVBoxLayout(_busyPage);
    _busy = plainLabel(_busyPage);
    _busy->setObjectName(QStringLiteral("qaBusy"));
    _busy->setAlignment(Qt::AlignCenter);
    _busy->setFont(theme.font(16));
    busyColumn->addWidget(_busy);
    _stack->addWidget(_busyPage);

    _markdownPage = new QWidget(this);
    auto* markdownColumn = new QVBoxLayout(_markdownPage);
    markdownColumn->setContentsMargins(16, 8, 16, 8);
    auto* copy = new QPushButton(QStringLiteral("全文复制"), _markdownPage);
    copy->setObjectName(QStringLiteral("qaCopy"));
    copy->setFlat(true);
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, &QATab::copyAll);
    markdownColumn->addWidget(copy, 0, Qt::AlignRight);
    _markdown = readOnlyText(_markdownPage);
    _markdown->setObjectName(QStringLiteral("qaMarkdown"));
    markdownColumn->addWidget(_markdown, 1);
    _list = readOnlyText(_markdownPage);
    _list->setObjectName(QStringLiteral("qaList"));
    markdownColumn->addWidget(_list, 1);
    _stack->addWidget(_markdownPage);

    _emptyPage = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(_emptyPage);
    emptyColumn->addStretch(2);
    QLabel* none = plainLabel(QStringLiteral("暂无要点内容"), _emptyPage);
    none->setAlignment(Qt::AlignCenter);
    none->setFont(theme.font(16));
    emptyColumn->addWidget(none);
    auto* fetch = new QPushButton(QStringLiteral("点击获取"), _emptyPage);
    fetch->setObjectName(QStringLiteral("qaFetch"));
    fetch->setFlat(true);
    fetch->setCursor(Qt::PointingHandCursor);
    fetch->setStyleSheet(QStringLiteral("color:%1;").arg(theme.colors.brandGreen.name()));
    connect(fetch, &QPushButton::clicked, this, [this] {
        if (_logic) {
            (void)UserActionManager::instance().sendAction(QStringLiteral("1272"));
            (void)_logic->retryLoadQAPoints();
        }
    });
    emptyColumn->addWidget(fetch, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(3);
    _stack->addWidget(_emptyPage);

    connect(_logic, &NoteDetailLogic::qaChanged, this, &QATab::sync);
    connect(_logic, &NoteDetailLogic::refreshed, this, [this](const QString& part) {
        if (part == QStringLiteral("QAMarkdownWidget")) {
            sync();
        }
    });
    sync();
}

void QATab::sync() {
    _shown = stateFor(*_logic);
    switch (_shown) {
        case Shown::loading:
        case Shown::generating:
            _busy->setText(_shown == Shown::loading ? QStringLiteral("加载问答要点中...")
                                                    : QStringLiteral("正在生成问答要点..."));
            _stack->setCurrentWidget(_busyPage);
            break;
        case Shown::markdown:
            _markdown->setPlainText(plainTextOf(_logic->qaContentOps()));
            _markdown->show();
            _list->hide();
            _stack->setCurrentWidget(_markdownPage);
            break;
        case Shown::list: {
            QString text;
            int n = 1;
            for (const QAPointModel& p : _logic->qaPoints()->list) {
                text += QStringLiteral("要点%1\n%2\n%3\n\n").arg(n++).arg(p.question, p.answer);
            }
            _list->setPlainText(text.trimmed());
            _list->show();
            _markdown->hide();
            _stack->setCurrentWidget(_markdownPage);
            break;
        }
        case Shown::empty:
            _stack->setCurrentWidget(_emptyPage);
            break;
    }
}

void QATab::copyAll() {
    QString text = _logic->qaMarkdownText();
    if (text.isEmpty() && _shown == Shown::list) {
        // The list has neither overview nor Markdown: its questions and answers are copied.
        text = _list->toPlainText();
    }
    // Blanks alone are no content: nothing goes to the clipboard as if copied.
    if (text.trimmed().isEmpty()) {
        ToastUtil::showToast(QStringLiteral("暂无内容可复制"));
        return;
    }
    (void)UserActionManager::instance().sendAction(QStringLiteral("1124"));
    QGuiApplication::clipboard()->setText(text);
    ToastUtil::showToast(QStringLiteral("已复制全文"));
}

}  // namespace vorlen::detail::ui
