#include "detail/ui/template_tab.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include <qcoro/qcorotask.h>

#include "controls/ui/affirm_dialog_widget.h"
#include "detail/right_tab_view_controller.h"
#include "detail/ui/content_text.h"
#include "foundation/theme.h"
#include "foundation/toast_util.h"
#include "foundation/ui/plain_text.h"

namespace vorlen::detail::ui {
namespace {

constexpr int kFrameMs = 16;

QPushButton* flat(const QString& text, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

TemplateTab::TemplateTab(RightTabViewController* controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("templateTab"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(16, 8, 16, 8);
    if (_controller) {
        connect(_controller, &RightTabViewController::templatesChanged, this, &TemplateTab::rebuild);
        // Streamed pieces render at most once a frame, however fast they come.
        connect(_controller, &RightTabViewController::generatingTextChanged, this, [this] {
            if (!_renderPending) {
                _renderPending = true;
                QTimer::singleShot(kFrameMs, this, [this] {
                    _renderPending = false;
                    syncBody();
                });
            }
        });
    }
    rebuild();
}

QWidget* TemplateTab::buildSelection(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("templateSelection"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    const QList<TemplateCategoryModel> categories = _controller->templateCategories();
    if (!categories.isEmpty()) {
        auto* chips = new QWidget(box);
        auto* row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < categories.size(); ++i) {
            QPushButton* chip = flat(categories[i].name.value_or(QString()),
                                     QStringLiteral("templateCategory_%1").arg(i), chips);
            chip->setCheckable(true);
            chip->setChecked(i == _controller->selectedCategoryIndex());
            connect(chip, &QPushButton::clicked, this, [this, i] {
                if (_controller) {
                    _controller->selectCategory(i);
                }
            });
            row->addWidget(chip);
        }
        row->addStretch(1);
        column->addWidget(chips);
    }
    const auto& cards = _controller->templateCards();
    if (!cards) {
        column->addWidget(plainLabel(QStringLiteral("加载中..."), box));
    } else if (cards->isEmpty()) {
        column->addWidget(plainLabel(QStringLiteral("暂无模板"), box));
    } else {
        auto* grid = new QGridLayout();
        grid->setSpacing(12);
        for (int i = 0; i < cards->size(); ++i) {
            const TemplateCardModel card = cards->at(i);
            QPushButton* b = flat(card.subtitle.value_or(QString()) + u'\n' + card.title.value_or(QString()),
                                  QStringLiteral("templateCard_%1").arg(i), box);
            b->setStyleSheet(QStringLiteral("text-align:left;"));
            connect(b, &QPushButton::clicked, this, [this, id = card.id.value_or(0)] {
                if (_controller) {
                    _controller->closeTemplateMenu();
                    QCoro::connect(_controller->generateTemplateNote(id), this, [] {});
                }
            });
            grid->addWidget(b, i / 2, i % 2);
        }
        column->addLayout(grid);
    }
    column->addStretch(1);
    return box;
}

void TemplateTab::rebuild() {
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    _body = nullptr;
    _copy = nullptr;
    if (!_controller) {
        return;
    }
    const QList<ContentBean> notes = _controller->templateNotes();
    if (notes.isEmpty()) {
        _column->addWidget(buildSelection(this), 1);
        return;
    }
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < notes.size(); ++i) {
        const QString title = notes[i].title.value_or(QString());
        QPushButton* tab = flat(title.isEmpty() ? QStringLiteral("模板") : title,
                                QStringLiteral("templateNoteTab_%1").arg(i), header);
        tab->setCheckable(true);
        tab->setChecked(i == _controller->selectedTemplateNoteIndex());
        connect(tab, &QPushButton::clicked, this, [this, i] {
            if (_controller) {
                _controller->selectTemplateNote(i);
            }
        });
        row->addWidget(tab);
        QPushButton* remove =
            flat(QStringLiteral("×"), QStringLiteral("templateNoteDelete_%1").arg(i), header);
        remove->setFixedSize(18, 18);
        connect(remove, &QPushButton::clicked, this, [this, i] { confirmDelete(i); });
        row->addWidget(remove);
    }
    row->addStretch(1);
    const bool open = _controller->isTemplateMenuOpen();
    QPushButton* more = flat(open ? QStringLiteral("更多模板 ︿") : QStringLiteral("更多模板 ﹀"),
                             QStringLiteral("moreTemplates"), header);
    more->setEnabled(!open);
    connect(more, &QPushButton::clicked, this, [this] {
        if (_controller) {
            _controller->openTemplateMenu();
        }
    });
    row->addWidget(more);
    _column->addWidget(header);
    if (open) {
        _column->addWidget(buildSelection(this), 1);
        return;
    }
    _body = new QPlainTextEdit(this);
    _body->setObjectName(QStringLiteral("templateNoteBody"));
    _body->setReadOnly(true);
    _body->setFrameShape(QFrame::NoFrame);
    _column->addWidget(_body, 1);
    _copy = flat(QStringLiteral("复制全文"), QStringLiteral("templateCopy"), this);
    connect(_copy, &QPushButton::clicked, this, [this] {
        if (_body) {
            QGuiApplication::clipboard()->setText(_body->toPlainText());
            ToastUtil::showToast(QStringLiteral("已复制全文"));
        }
    });
    _column->addWidget(_copy, 0, Qt::AlignRight);
    syncBody();
}

void TemplateTab::confirmDelete(int index) {
    if (!_controller || !_controller->canDeleteTemplateNote()) {
        return;
    }
    auto holder = std::make_shared<QPointer<controls::AffirmDialogWidget>>();
    QPointer<RightTabViewController> controller = _controller;
    auto* dialog = new controls::AffirmDialogWidget(
        window(), QStringLiteral("删除"), QStringLiteral("模板笔记删除后无法恢复，是否确定删除？"),
        QStringLiteral("确定删除"), {}, [holder, controller, index] {
            if (*holder) {
                (*holder)->accept();
            }
            if (controller) {
                QCoro::connect(controller->deleteTemplateNote(index), controller.data(), [](bool) {});
            }
        });
    dialog->setObjectName(QStringLiteral("templateDeleteDialog"));
    *holder = dialog;
    dialog->show();
}

void TemplateTab::syncBody() {
    if (!_controller || !_body) {
        return;
    }
    const QList<ContentBean> notes = _controller->templateNotes();
    const int index = _controller->selectedTemplateNoteIndex();
    if (index < 0 || index >= notes.size()) {
        _body->clear();
        _copy->hide();
        return;
    }
    const ContentBean& note = notes[index];
    const QString uid = note.unique_id.value_or(QString());
    const auto status = note.cardSummaryStatus.value_or(CardSummaryStatus::NOT_START);
    QString text;
    if (status == CardSummaryStatus::GENERATING) {
        const auto streamed = _controller->generatingText(uid);
        text = streamed && !streamed->isEmpty() ? *streamed : QStringLiteral("正在生成中...");
    } else {
        text = plainTextOf(note.content.value_or(ContentList()));
    }
    if (_body->toPlainText() != text) {
        ++_renders;
        _body->setPlainText(text);
        // While it streams the end stays in view.
        _body->verticalScrollBar()->setValue(_body->verticalScrollBar()->maximum());
    }
    _copy->setVisible(status == CardSummaryStatus::SUCCESS);
}

}  // namespace vorlen::detail::ui
