#include "writing/ui/template_writing_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/dialog_parts.h"
#include "controls/ui/flow_layout.h"
#include "foundation/theme.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "writing/government_document_controller.h"
#include "writing/template_writing_controller.h"
#include "writing/ui/government_document_editor.h"
#include "writing/ui/progress_ring.h"
#include "writing/ui/template_writing_parts.h"
#include "writing/ui/voice_text_form_field.h"

namespace vorlen::writing::ui {

namespace {

enum Page { kProgress = 0, kError, kCatalogue, kFlow };

}  // namespace

TemplateWritingPage::TemplateWritingPage(TemplateWritingPageDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    const Theme& theme = Theme::current();
    setObjectName(QStringLiteral("template-writing-page"));
    setStyleSheet(QStringLiteral("QPushButton[chip=\"true\"]{background:%2;color:%4;border:1px solid %5;"
                                 "border-radius:8px;padding:6px 14px;}"
                                 "QPushButton:checked{background:%1;color:%2;border-color:%1;}"
                                 "QPushButton[primary=\"true\"]{background:%1;color:%2;"
                                 "border-radius:16px;font-size:15px;font-weight:600;padding:0 28px;}"
                                 "QPushButton[primary=\"true\"]:disabled{background:%3;}"
                                 // The lists scroll over the page's own background.
                                 "#template-catalogue,#template-catalogue > QWidget,"
                                 "#template-catalogue > QWidget > QWidget,#template-form,"
                                 "#template-form > QWidget,#template-form > QWidget > QWidget"
                                 "{background:transparent;}")
                      .arg(Theme::css(theme.colors.brandGreen), Theme::css(theme.colors.onDark),
                           Theme::css(theme.colors.disabledGreen), Theme::css(theme.colors.primaryText),
                           Theme::css(theme.colors.divider)));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(40, 34, 40, 38);
    _stack = new QStackedWidget(this);
    root->addWidget(_stack);

    // The progress and error views.
    auto* progress = new QWidget(_stack);
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->addStretch();
    progressColumn->addWidget(new ProgressRing(32, 3, progress), 0, Qt::AlignCenter);
    progressColumn->addSpacing(14);
    _progressText = plainLabel(QString(), progress);
    _progressText->setAlignment(Qt::AlignCenter);
    progressColumn->addWidget(_progressText, 0, Qt::AlignCenter);
    progressColumn->addStretch();
    _stack->addWidget(progress);
    auto* error = new QWidget(_stack);
    auto* errorColumn = new QVBoxLayout(error);
    errorColumn->addStretch();
    QLabel* errorIcon = plainLabel(error);
    errorIcon->setObjectName(QStringLiteral("error-icon"));
    errorIcon->setPixmap(
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_writing_error.svg"), QSize(38, 38), 2.0));
    errorColumn->addWidget(errorIcon, 0, Qt::AlignCenter);
    errorColumn->addSpacing(14);
    _errorText = plainLabel(QString(), error);
    _errorText->setAlignment(Qt::AlignCenter);
    _errorText->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(theme.colors.secondaryText)));
    errorColumn->addWidget(_errorText);
    errorColumn->addSpacing(16);
    auto* errorButtons = new QHBoxLayout();
    errorButtons->addStretch();
    _errorBack = new QPushButton(QStringLiteral("返回模板"), error);
    _errorReload = new QPushButton(QStringLiteral("重新加载"), error);
    // "返回模板" outlined, "重新加载" filled.
    _errorBack->setStyleSheet(
        QStringLiteral("QPushButton{background:transparent;color:%1;border:1px solid %1;"
                       "border-radius:8px;padding:6px 18px;}")
            .arg(Theme::css(theme.colors.brandGreen)));
    _errorReload->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;"
                       "border-radius:8px;padding:7px 19px;}")
            .arg(Theme::css(theme.colors.brandGreen), Theme::css(theme.colors.onDark)));
    for (QPushButton* b : {_errorBack, _errorReload}) {
        b->setCursor(Qt::PointingHandCursor);
    }
    errorButtons->addWidget(_errorBack);
    errorButtons->addWidget(_errorReload);
    errorButtons->addStretch();
    errorColumn->addLayout(errorButtons);
    errorColumn->addStretch();
    _stack->addWidget(error);
    connect(_errorBack, &QPushButton::clicked, this, [this] {
        QCoro::Task<bool> back = _deps.controller->backToTemplates();
        Q_UNUSED(back);
    });
    connect(_errorReload, &QPushButton::clicked, this, [this] {
        if (_deps.controller->selectedTemplate()) {
            _deps.controller->reloadTemplate();
        } else {
            QCoro::Task<> loading = _deps.controller->loadTemplates();
            Q_UNUSED(loading);
        }
    });

    // The catalogue.
    auto* catalogueScroll = new QScrollArea(_stack);
    catalogueScroll->setObjectName(QStringLiteral("template-catalogue"));
    catalogueScroll->setWidgetResizable(true);
    catalogueScroll->setFrameShape(QFrame::NoFrame);
    catalogueScroll->viewport()->setAutoFillBackground(false);
    _catalogue = new QWidget(catalogueScroll);
    _catalogue->setAutoFillBackground(false);
    _catalogueBody = new QVBoxLayout(_catalogue);
    catalogueScroll->setWidget(_catalogue);
    _stack->addWidget(catalogueScroll);

    // The form flow: header, then the form or the generation view.
    _flow = new QWidget(_stack);
    auto* flowColumn = new QVBoxLayout(_flow);
    flowColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    QPushButton* back =
        controls::dialog_parts::iconButton(QStringLiteral("assets/svg/ic_arrowLeft.svg"), 20, _flow);
    back->setObjectName(QStringLiteral("back-to-templates"));
    back->setToolTip(QStringLiteral("返回模板"));
    back->setAccessibleName(QStringLiteral("返回模板"));
    connect(back, &QPushButton::clicked, this, [this] {
        QCoro::Task<bool> leaving = _deps.controller->backToTemplates();
        Q_UNUSED(leaving);
    });
    header->addWidget(back);
    _flowTitle = plainLabel(QString(), _flow);
    _flowTitle->setFont(theme.font(22));
    header->addWidget(_flowTitle, 1);
    _steps = new StepIndicator(_flow);
    header->addWidget(_steps);
    flowColumn->addLayout(header);
    flowColumn->addSpacing(20);
    _flowStack = new QStackedWidget(_flow);
    flowColumn->addWidget(_flowStack, 1);
    auto* formPage = new QWidget(_flowStack);
    auto* formColumn = new QVBoxLayout(formPage);
    formColumn->setContentsMargins(0, 0, 0, 0);
    _formScroll = new QScrollArea(formPage);
    _formScroll->setObjectName(QStringLiteral("template-form"));
    _formScroll->setWidgetResizable(true);
    _formScroll->setFrameShape(QFrame::NoFrame);
    _formScroll->viewport()->setAutoFillBackground(false);
    formColumn->addWidget(_formScroll, 1);
    // "立即生成" floats centred over the form's bottom edge, 8 above it; the form scrolls under it
    // and keeps room at its end so that its last field can come out from under the button.
    _generate = primaryButton(QStringLiteral("立即生成"), formPage);
    _generate->setFixedSize(148, 46);
    connect(_generate, &QPushButton::clicked, this, [this] { _deps.controller->startGeneration(); });
    formPage->installEventFilter(this);
    _flowStack->addWidget(formPage);

    // The generation view.
    _generation = new QWidget(_flowStack);
    auto* genColumn = new QVBoxLayout(_generation);
    genColumn->setContentsMargins(0, 0, 0, 0);
    _editor = new GovernmentDocumentEditor(_deps.controller->document(), _generation);
    _editor->setOnChanged([this] { _deps.controller->documentEdited(); });
    genColumn->addWidget(_editor, 1);
    auto* info = new QHBoxLayout();
    info->addWidget(plainLabel(QStringLiteral("内容由 AI 生成"), _generation));
    info->addStretch();
    _countLabel = plainLabel(QString(), _generation);
    _countLabel->setObjectName(QStringLiteral("character-count"));
    info->addWidget(_countLabel);
    _backToForm = new QPushButton(QStringLiteral("回到表单"), _generation);
    _copy = new QPushButton(QStringLiteral("全文复制"), _generation);
    info->addWidget(_backToForm);
    info->addWidget(_copy);
    genColumn->addLayout(info);
    _errorLine = plainLabel(QString(), _generation);
    _errorLine->setObjectName(QStringLiteral("generation-error"));
    _errorLine->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(theme.colors.dangerRed)));
    genColumn->addWidget(_errorLine);
    auto* actions = new QHBoxLayout();
    actions->addStretch();
    _busy = primaryButton(QStringLiteral("正在生成，完成后自动保存为笔记"), _generation);
    _busy->setEnabled(false);
    _retry = primaryButton(QStringLiteral("重新生成"), _generation);
    _viewNotes = primaryButton(QStringLiteral("查看笔记列表"), _generation);
    _regenerate = new QPushButton(QStringLiteral("重新生成"), _generation);
    _regenerate->setObjectName(QStringLiteral("regenerate"));
    _download = new QPushButton(QStringLiteral("下载文档"), _generation);
    _download->setObjectName(QStringLiteral("downloadDocument"));
    for (QPushButton* b : {_busy, _retry, _viewNotes, _regenerate, _download}) {
        actions->addWidget(b);
    }
    actions->addStretch();
    genColumn->addLayout(actions);
    _flowStack->addWidget(_generation);
    _stack->addWidget(_flow);

    TemplateWritingController* c = _deps.controller;
    connect(_backToForm, &QPushButton::clicked, this, [c] {
        QCoro::Task<> back = c->returnToForm();
        Q_UNUSED(back);
    });
    connect(_copy, &QPushButton::clicked, c, &TemplateWritingController::copyGeneratedText);
    connect(_retry, &QPushButton::clicked, this, [c] { c->startGeneration(); });
    connect(_viewNotes, &QPushButton::clicked, this, [c] {
        QCoro::Task<> opening = c->viewNotes();
        Q_UNUSED(opening);
    });
    connect(_regenerate, &QPushButton::clicked, this, [c] {
        QCoro::Task<> dialog = c->showRegenerationDialog();
        Q_UNUSED(dialog);
    });
    connect(_download, &QPushButton::clicked, this, [c] {
        QCoro::Task<> exporting = c->downloadDocument();
        Q_UNUSED(exporting);
    });
    connect(c, &TemplateWritingController::catalogueChanged, this, [this] {
        rebuildCatalogue();
        showCurrent();
    });
    connect(c, &TemplateWritingController::templateChanged, this, &TemplateWritingPage::showCurrent);
    connect(c, &TemplateWritingController::formChanged, this, &TemplateWritingPage::showCurrent);
    connect(c, &TemplateWritingController::generationChanged, this, &TemplateWritingPage::refreshGeneration);
    connect(c, &TemplateWritingController::firstInvalidField, this, [this](const QString& key) {
        // After the next frame, so that the error texts are laid out first.
        QTimer::singleShot(0, this, [this, key] { scrollToField(key); });
    });
    rebuildCatalogue();
    showCurrent();
}

TemplateWritingPage::~TemplateWritingPage() = default;

VoiceTextFormField* TemplateWritingPage::textField(const QString& name) const {
    return _textFields.value(name).data();
}

void TemplateWritingPage::showCurrent() {
    TemplateWritingController* c = _deps.controller;
    if (!c->selectedTemplate()) {
        if (!c->templates()) {
            _progressText->setText(QStringLiteral("正在加载模板..."));
            _stack->setCurrentIndex(kProgress);
        } else if (c->templatesError()) {
            _errorText->setText(*c->templatesError());
            _errorBack->hide();
            _stack->setCurrentIndex(kError);
        } else {
            _stack->setCurrentIndex(kCatalogue);
        }
        return;
    }
    if (c->isLoadingTemplate()) {
        _progressText->setText(QStringLiteral("正在加载模板..."));
        _stack->setCurrentIndex(kProgress);
        return;
    }
    if (c->templateError() || !c->currentForm()) {
        _errorText->setText(c->templateError() ? *c->templateError()
                                               : QStringLiteral("该模板暂时没有可用表单"));
        _errorBack->show();
        _stack->setCurrentIndex(kError);
        return;
    }
    const GovernmentWritingTemplate& t = *c->loadedTemplate();
    _flowTitle->setText(t.title && !t.title->trimmed().isEmpty() ? *t.title : t.name);
    static_cast<StepIndicator*>(_steps)->setStep(c->step());
    _stack->setCurrentIndex(kFlow);
    _flowStack->setCurrentIndex(c->step() == 0 ? 0 : 1);
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(t.templateCode, c->currentForm()->id)
                            .arg(c->selectedFormIndex())
                            .arg(c->formRevision());
    if (key != _formKey) {
        _formKey = key;
        rebuildFormFields();
    }
    refreshForm();
    refreshGeneration();
}

bool TemplateWritingPage::eventFilter(QObject* watched, QEvent* event) {
    if (_generate && watched == _generate->parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        auto* page = static_cast<QWidget*>(watched);
        _generate->move((page->width() - _generate->width()) / 2, page->height() - 8 - _generate->height());
        _generate->raise();
    }
    return QWidget::eventFilter(watched, event);
}

void TemplateWritingPage::rebuildCatalogue() {
    clearLayout(_catalogueBody);
    TemplateWritingController* c = _deps.controller;
    if (!c->templates() || c->templatesError()) {
        return;
    }
    QLabel* heading = plainLabel(QStringLiteral("模板写作"), _catalogue);
    heading->setStyleSheet(QStringLiteral("font-size:28px;font-weight:500;"));
    _catalogueBody->addWidget(heading);
    _catalogueBody->addWidget(
        plainLabel(QStringLiteral("选择模板，填写信息后快速生成规范公文材料"), _catalogue));
    const QStringList categories = c->categories();
    if (categories.size() >= 2) {
        auto* chips = new QWidget(_catalogue);
        auto* flow = new controls::FlowLayout(chips, 8);
        const QString effective = c->effectiveCategory();
        for (const QString& category : categories) {
            QPushButton* button = chip(category, category == effective, chips);
            button->setObjectName(QStringLiteral("category:") + category);
            connect(button, &QPushButton::clicked, c, [c, category] { c->selectCategory(category); });
            flow->addWidget(button);
        }
        _catalogueBody->addWidget(chips);
    }
    const QList<GovernmentWritingTemplateSummary> shown = c->visibleTemplates();
    if (categories.isEmpty()) {
        QLabel* empty = plainLabel(QStringLiteral("暂无可用模板"), _catalogue);
        empty->setAlignment(Qt::AlignCenter);
        _catalogueBody->addWidget(empty, 1);
    } else {
        auto* grid = new QWidget(_catalogue);
        auto* layout = new QGridLayout(grid);
        layout->setSpacing(16);
        const int columns = std::max(1, (std::max(width(), 980) - 80 + 16) / (360 + 16));
        for (int i = 0; i < shown.size(); ++i) {
            layout->addWidget(buildCard(i), i / columns, i % columns);
        }
        _catalogueBody->addWidget(grid);
    }
    QLabel* more = plainLabel(QStringLiteral("更多模板，敬请期待"), _catalogue);
    more->setAlignment(Qt::AlignCenter);
    _catalogueBody->addSpacing(28);
    _catalogueBody->addWidget(more);
    _catalogueBody->addStretch();
}

QWidget* TemplateWritingPage::buildCard(int index) {
    TemplateWritingController* c = _deps.controller;
    const GovernmentWritingTemplateSummary summary = c->visibleTemplates().at(index);
    auto* card = new TemplateCard(_catalogue);
    card->setObjectName(QStringLiteral("template-card:") + summary.templateCode);
    card->setFixedHeight(116);
    card->setMaximumWidth(360);
    auto* row = new QHBoxLayout(card);
    QLabel* icon = plainLabel(card);
    icon->setFixedSize(52, 52);
    icon->setObjectName(QStringLiteral("template-fallback-icon"));
    icon->setPixmap(templateFallbackIcon(icon->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout();
    QLabel* name = plainLabel(summary.name, card);
    name->setStyleSheet(QStringLiteral("font-size:16px;font-weight:500;"));
    texts->addWidget(name);
    const QString description = summary.description && !summary.description->trimmed().isEmpty()
                                    ? *summary.description
                                    : QStringLiteral("生成专业公文材料");
    QLabel* about = plainLabel(description, card);
    about->setWordWrap(true);
    texts->addWidget(about);
    row->addLayout(texts, 1);
    for (QLabel* l : {icon, name, about}) {
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(card, &QPushButton::clicked, c, [c, summary] {
        QCoro::Task<> opening = c->selectTemplate(summary);
        Q_UNUSED(opening);
    });
    if (summary.iconUrl && !summary.iconUrl->trimmed().isEmpty() && _deps.loadIcon) {
        QCoro::Task<> loading = loadIconInto(icon, summary.iconUrl->trimmed());
        Q_UNUSED(loading);
    }
    return card;
}

QCoro::Task<> TemplateWritingPage::loadIconInto(QPointer<QLabel> label, QString url) {
    auto loading = _deps.loadIcon(url);
    const std::optional<QImage> image = co_await loading;
    if (label && image && !image->isNull()) {
        label->setObjectName(QStringLiteral("template-icon"));
        label->setPixmap(QPixmap::fromImage(
            image->scaled(52, 52, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)));
    }
}

void TemplateWritingPage::refreshGeneration() {
    TemplateWritingController* c = _deps.controller;
    const GenerationStatus status = c->generationStatus();
    const bool running = status == GenerationStatus::generating || status == GenerationStatus::recovering;
    const bool complete = status == GenerationStatus::complete;
    _editor->setReadOnly(!complete);
    _editor->setStreaming(running);
    _editor->setPlaceholder(status == GenerationStatus::generating ? QStringLiteral("AI 正在生成公文…")
                            : status == GenerationStatus::recovering
                                ? QStringLiteral("正在确认生成结果…")
                                : QStringLiteral("生成内容将在这里显示"));
    _countLabel->setVisible(complete);
    _countLabel->setText(QStringLiteral("字符数 %1").arg(c->characterCount()));
    _backToForm->setVisible(complete);
    _backToForm->setEnabled(!c->isCommitting());
    _copy->setVisible(complete);
    _errorLine->setVisible(c->generationError().has_value());
    _errorLine->setText(c->generationError().value_or(QString()));
    _busy->setVisible(running);
    _busy->setText(status == GenerationStatus::generating ? QStringLiteral("正在生成，完成后自动保存为笔记")
                                                          : QStringLiteral("正在确认生成结果，请稍候"));
    _retry->setVisible(status == GenerationStatus::error);
    _viewNotes->setVisible(complete);
    _viewNotes->setEnabled(c->completedNoteUniqueId().has_value() && !c->isOpeningNotes());
    _regenerate->setVisible(complete && !c->completedGenerationId().value_or(QString()).isEmpty());
    _regenerate->setEnabled(!c->isCommitting());
    _download->setVisible(complete);
    _download->setEnabled(c->completedNoteUniqueId().has_value());
    if (_stack->currentIndex() == kFlow) {
        _flowStack->setCurrentIndex(c->step() == 0 ? 0 : 1);
    }
}

}  // namespace vorlen::writing::ui
