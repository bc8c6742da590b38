#include "writing/ui/template_writing_page.h"

#include <QApplication>
#include <QDialog>
#include <QEasingCurve>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/ui/flow_layout.h"
#include "foundation/theme.h"
#include "foundation/ui/dialog_finished.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "voice/realtime_voice_input_controller.h"
#include "writing/government_document_controller.h"
#include "writing/template_writing_controller.h"
#include "writing/template_writing_rules.h"
#include "writing/ui/government_document_editor.h"
#include "writing/ui/progress_ring.h"
#include "writing/ui/voice_text_form_field.h"

namespace vorlen::writing::ui {

namespace rules = writing_rules;

namespace {

enum Page { kProgress = 0, kError, kCatalogue, kFlow };

QPushButton* chip(const QString& text, bool checked, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("chip", true);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

/// A chosen option of a CHECKBOX field shows a check mark; single choices never do.
void showCheckMark(QAbstractButton* button) {
    const bool mark = button->property("checkbox").toBool() && button->isChecked();
    button->setIcon(
        mark ? QIcon(SvgAssets::pixmap(QStringLiteral("assets/svg/ic_chip_check.svg"), QSize(14, 14), 2.0))
             : QIcon());
    button->setIconSize(QSize(14, 14));
}

QPushButton* primaryButton(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(QStringLiteral("primary-action-") + label);
    button->setProperty("primary", true);
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

/// A document outline, 28, in the accent green on a pale green square of 52 with corners of 12.
QPixmap templateFallbackIcon(qreal dpr) {
    const QColor green = Theme::current().colors.brandGreen;
    QPixmap face(QSize(52, 52) * dpr);
    face.setDevicePixelRatio(dpr);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    QColor pale = green;
    pale.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(pale);
    p.drawRoundedRect(QRectF(0, 0, 52, 52), 12, 12);
    const QPixmap outline =
        SvgAssets::pixmap(QStringLiteral("assets/svg/ic_template_fallback.svg"), QSize(28, 28), dpr, green);
    p.drawPixmap(QRectF(12, 12, 28, 28), outline, QRectF(outline.rect()));
    return face;
}

/// Two step dots joined by a short line (28 by 1): the current step solid green with a white
/// number, a finished one pale green with a green number, a later one faint green with a grey
/// number; the labels of the current and finished steps green, a later one's grey.
class StepIndicator final : public QWidget {
public:
    explicit StepIndicator(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("step-indicator"));
        setFixedHeight(22);
    }
    void setStep(int step) {
        _step = step;
        setFixedWidth(layoutWidth());
        update();
    }
    [[nodiscard]] int step() const { return _step; }
    /// The dot of step `index`.
    [[nodiscard]] QRect dot(int index) const {
        const QFontMetrics fm(labelFont());
        const int first = 22 + 6 + fm.horizontalAdvance(kLabels[0]) + 8 + 28 + 8;
        return QRect(index == 0 ? 0 : first, 0, 22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeColors& c = Theme::current().colors;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetrics fm(labelFont());
        for (int i = 0; i < 2; ++i) {
            const QRect d = dot(i);
            const bool current = i == _step;
            const bool done = i < _step;
            QColor fill = c.brandGreen;
            if (done) {
                fill.setAlphaF(0.18);
            } else if (!current) {
                fill.setAlphaF(0.08);
            }
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawEllipse(d);
            QFont number = font();
            number.setPixelSize(11);
            p.setFont(number);
            p.setPen(current ? c.onDark : done ? c.brandGreen : c.secondaryText);
            p.drawText(d, Qt::AlignCenter, QString::number(i + 1));
            p.setFont(labelFont());
            p.setPen(current || done ? c.brandGreen : c.secondaryText);
            const QRect text(d.right() + 7, 0, fm.horizontalAdvance(kLabels[i]) + 1, height());
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, kLabels[i]);
            if (i == 0) {
                p.fillRect(QRect(text.right() + 8, height() / 2, 28, 1), c.divider);
            }
        }
    }

private:
    static inline const QString kLabels[2] = {QStringLiteral("填写信息"), QStringLiteral("生成全文")};
    QFont labelFont() const {
        QFont f = font();
        f.setPixelSize(13);
        return f;
    }
    int layoutWidth() const {
        const QFontMetrics fm(labelFont());
        return dot(1).right() + 7 + fm.horizontalAdvance(kLabels[1]) + 2;
    }
    int _step = 0;
};

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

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
                                 "QPushButton[primary=\"true\"]:disabled{background:%3;}")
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
    catalogueScroll->setWidgetResizable(true);
    catalogueScroll->setFrameShape(QFrame::NoFrame);
    _catalogue = new QWidget(catalogueScroll);
    _catalogueBody = new QVBoxLayout(_catalogue);
    catalogueScroll->setWidget(_catalogue);
    _stack->addWidget(catalogueScroll);

    // The form flow: header, then the form or the generation view.
    _flow = new QWidget(_stack);
    auto* flowColumn = new QVBoxLayout(_flow);
    flowColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout();
    auto* back = new QPushButton(QStringLiteral("←"), _flow);
    back->setObjectName(QStringLiteral("back-to-templates"));
    back->setToolTip(QStringLiteral("返回模板"));
    connect(back, &QPushButton::clicked, this, [this] {
        QCoro::Task<bool> leaving = _deps.controller->backToTemplates();
        Q_UNUSED(leaving);
    });
    header->addWidget(back);
    _flowTitle = plainLabel(QString(), _flow);
    header->addWidget(_flowTitle, 1);
    _steps = new StepIndicator(_flow);
    header->addWidget(_steps);
    flowColumn->addLayout(header);
    _flowStack = new QStackedWidget(_flow);
    flowColumn->addWidget(_flowStack, 1);
    auto* formPage = new QWidget(_flowStack);
    auto* formColumn = new QVBoxLayout(formPage);
    formColumn->setContentsMargins(0, 0, 0, 0);
    _formScroll = new QScrollArea(formPage);
    _formScroll->setWidgetResizable(true);
    _formScroll->setFrameShape(QFrame::NoFrame);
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
    auto* card = new QPushButton(_catalogue);
    card->setObjectName(QStringLiteral("template-card:") + summary.templateCode);
    card->setFixedHeight(116);
    card->setMaximumWidth(360);
    card->setCursor(Qt::PointingHandCursor);
    // White with corners of 14; under the pointer its border turns a translucent accent green.
    {
        const QColor green = Theme::current().colors.brandGreen;
        card->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;border:1px solid transparent;border-radius:14px;}"
                           "QPushButton:hover{border:1px solid rgba(%2,%3,%4,102);}")
                .arg(Theme::css(Theme::current().colors.surface))
                .arg(green.red())
                .arg(green.green())
                .arg(green.blue()));
    }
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

void TemplateWritingPage::rebuildFormFields() {
    TemplateWritingController* c = _deps.controller;
    const GovernmentWritingForm& form = *c->currentForm();
    _fieldBoxes.clear();
    _fieldErrorLabels.clear();
    _textFields.clear();
    _customBoxes.clear();
    _optionChips.clear();
    _formChips.clear();
    // Taken out first: the scroll area would delete it at once, maybe under a chip's click.
    if (QWidget* old = _formScroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    _formBody = new QWidget();
    auto* column = new QVBoxLayout(_formBody);
    column->setSpacing(22);
    const QList<GovernmentWritingForm>& forms = c->loadedTemplate()->forms;
    if (forms.size() >= 2) {
        column->addWidget(plainLabel(QStringLiteral("选择写作类型"), _formBody));
        auto* chips = new QWidget(_formBody);
        auto* flow = new controls::FlowLayout(chips, 8);
        for (int i = 0; i < forms.size(); ++i) {
            QPushButton* button = chip(forms.at(i).name, i == c->selectedFormIndex(), chips);
            button->setObjectName(QStringLiteral("form-chip:%1").arg(i));
            connect(button, &QPushButton::clicked, c, [c, i] { c->selectForm(i); });
            flow->addWidget(button);
            _formChips << button;
        }
        column->addWidget(chips);
    }
    if (form.description && !form.description->trimmed().isEmpty()) {
        column->addWidget(plainLabel(*form.description, _formBody));
    }
    const bool examples = !form.validExamples().isEmpty();
    bool unsupportedRequired = false;
    for (const GovernmentWritingField& field : form.fields()) {
        if (!field.isSupported()) {
            unsupportedRequired = unsupportedRequired || field.required;
            continue;
        }
        column->addWidget(buildField(field, examples && field.key == form.exampleFieldKey));
    }
    if (unsupportedRequired) {
        QLabel* note =
            plainLabel(QStringLiteral("该表单包含当前版本不支持的必填字段，请升级后使用。"), _formBody);
        note->setObjectName(QStringLiteral("unsupported-note"));
        note->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.dangerRed)));
        column->addWidget(note);
    }
    column->addSpacing(92);
    column->addStretch();
    _formScroll->setWidget(_formBody);
}

QWidget* TemplateWritingPage::buildField(const GovernmentWritingField& field, bool exampleAction) {
    TemplateWritingController* c = _deps.controller;
    auto* box = new QWidget(_formBody);
    box->setObjectName(QStringLiteral("field:") + field.key);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* labelRow = new QHBoxLayout();
    if (field.required) {
        QLabel* star = plainLabel(QStringLiteral("*"), box);
        star->setStyleSheet(QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.dangerRed)));
        labelRow->addWidget(star);
    }
    QLabel* label = plainLabel(field.label, box);
    label->setStyleSheet(QStringLiteral("font-size:14px;font-weight:500;"));
    labelRow->addWidget(label);
    labelRow->addStretch();
    if (exampleAction) {
        auto* pick = new QPushButton(QStringLiteral("选择示例 ›"), box);
        pick->setObjectName(QStringLiteral("select-example-") + field.key);
        pick->setFlat(true);
        connect(pick, &QPushButton::clicked, this, [this] {
            QCoro::Task<> picking = pickExample();
            Q_UNUSED(picking);
        });
        labelRow->addWidget(pick);
    }
    QLabel* error = plainLabel(QString(), box);
    error->setObjectName(QStringLiteral("field-error:") + field.key);
    error->setStyleSheet(
        QStringLiteral("color:%1;font-size:12px;").arg(Theme::css(Theme::current().colors.dangerRed)));
    error->hide();
    if (!exampleAction) {
        labelRow->addWidget(error);
    }
    column->addLayout(labelRow);
    if (exampleAction) {
        error->setAlignment(Qt::AlignRight);
        column->addWidget(error);
    }
    _fieldErrorLabels.insert(field.key, error);
    const QString type = field.upperType();
    const QJsonValue value = c->values().value(field.key);
    const auto textOptions = [this, &field](int minLines, int maxLines, const QString& hint) {
        VoiceTextFormField::Options o;
        o.minLines = minLines;
        o.maxLines = maxLines;
        o.maxLength = field.maxLength;
        o.integer = field.isInteger();
        o.hint = hint;
        o.suffix = field.inputConfig ? field.inputConfig->suffixText.value_or(QString()) : QString();
        o.voiceOptions = _deps.voiceOptions;
        o.sendAction = [c = _deps.controller](const QString& id) { c->sendAction(id); };
        return o;
    };
    const QString key = field.key;
    if (type == QLatin1String("INPUT") || type == QLatin1String("TEXTAREA")) {
        const bool input = type == QLatin1String("INPUT");
        auto* text = new VoiceTextFormField(
            value.toVariant().toString(),
            textOptions(input ? 2 : 4, input ? 3 : 8, field.placeholder.value_or(QString())), box);
        text->setObjectName(key);
        connect(text, &VoiceTextFormField::textEdited, c,
                [c, key](const QString& t) { c->updateValue(key, t); });
        _textFields.insert(key, text);
        column->addWidget(text);
    } else {
        auto* chips = new QWidget(box);
        auto* flow = new controls::FlowLayout(chips, 8);
        const bool checkbox = type == QLatin1String("CHECKBOX");
        for (const GovernmentWritingOption& option : field.options) {
            QPushButton* button = chip(option.label, false, chips);
            button->setObjectName(QStringLiteral("option:%1:%2").arg(key, option.value));
            button->setProperty("optionValue", option.value);
            button->setProperty("checkbox", checkbox);
            const QString optionValue = option.value;
            connect(button, &QPushButton::clicked, c, [c, key, optionValue, checkbox] {
                if (!checkbox) {
                    c->updateValue(key, optionValue);
                    return;
                }
                QStringList chosen = rules::selectionOf(c->values().value(key));
                chosen.removeAll(QString());
                if (chosen.contains(optionValue)) {
                    chosen.removeAll(optionValue);
                } else {
                    chosen << optionValue;
                }
                c->updateValue(key, QJsonArray::fromStringList(chosen));
            });
            flow->addWidget(button);
            _optionChips << button;
        }
        column->addWidget(chips);
    }
    // The free text of a chosen customize option.
    bool hasCustomize = false;
    for (const GovernmentWritingOption& option : field.options) {
        hasCustomize = hasCustomize || option.customize;
    }
    if (hasCustomize) {
        auto* custom = new VoiceTextFormField(c->customValues().value(key).toString(),
                                              textOptions(2, 4, QStringLiteral("请输入自定义内容")), box);
        custom->setObjectName(QStringLiteral("custom:") + key);
        connect(custom, &VoiceTextFormField::textEdited, c,
                [c, key](const QString& t) { c->updateCustomValue(key, t); });
        _textFields.insert(QStringLiteral("custom:") + key, custom);
        _customBoxes.insert(key, custom);
        column->addWidget(custom);
    }
    _fieldBoxes.insert(key, box);
    return box;
}

void TemplateWritingPage::refreshForm() {
    TemplateWritingController* c = _deps.controller;
    const GovernmentWritingForm* form = c->currentForm();
    if (!form) {
        return;
    }
    for (const GovernmentWritingField& field : form->fields()) {
        const QString error = c->fieldErrors().value(field.key).toString();
        if (QLabel* label = _fieldErrorLabels.value(field.key)) {
            label->setText(error);
            label->setVisible(!error.isEmpty());
        }
        const QJsonValue value = c->values().value(field.key);
        if (VoiceTextFormField* text = _textFields.value(field.key)) {
            text->setText(value.toVariant().toString());
            text->setError(!error.isEmpty());
        }
        if (VoiceTextFormField* custom = _textFields.value(QStringLiteral("custom:") + field.key)) {
            const bool shown = selectsCustomize(field, value);
            if (!shown && custom->voice() && custom->voice()->isBusy()) {
                // A hidden field's dictation ends (its late words are dropped while it is
                // hidden); shown again, it dictates anew.
                QCoro::Task<QString> stopping = custom->voice()->stop();
                Q_UNUSED(stopping);
            }
            custom->setVisible(shown);
            custom->setText(c->customValues().value(field.key).toString());
            custom->setError(!error.isEmpty());
        }
    }
    for (const QPointer<QAbstractButton>& button : _optionChips) {
        if (!button) {
            continue;
        }
        const QStringList parts = button->objectName().split(QLatin1Char(':'));
        const QString key = parts.value(1);
        button->setChecked(
            rules::selectionOf(c->values().value(key)).contains(button->property("optionValue").toString()));
        showCheckMark(button);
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

void TemplateWritingPage::scrollToField(const QString& key) {
    QWidget* box = _fieldBoxes.value(key);
    if (!box || !box->isVisible()) {
        return;
    }
    QScrollBar* bar = _formScroll->verticalScrollBar();
    const int top = box->mapTo(_formBody, QPoint(0, 0)).y();
    const int target = std::clamp(top - int(_formScroll->viewport()->height() * 0.08), 0, bar->maximum());
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(280);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<> TemplateWritingPage::pickExample() {
    TemplateWritingController* c = _deps.controller;
    const GovernmentWritingForm* form = c->currentForm();
    if (!form || form->validExamples().isEmpty()) {
        co_return;
    }
    const QString formId = form->id;
    const QList<GovernmentWritingExample> examples = form->validExamples();
    c->examplePickerOpened();
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("example-picker"));
    dialog->setWindowTitle(QStringLiteral("选择示例"));
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(plainLabel(QStringLiteral("选择示例"), dialog));
    column->addWidget(plainLabel(QStringLiteral("选择后将替换当前已填写内容"), dialog));
    auto picked = std::make_shared<QString>();
    for (const GovernmentWritingExample& example : examples) {
        auto* tile = new QPushButton(example.name, dialog);
        tile->setObjectName(QStringLiteral("government-writing-example-") + example.id);
        tile->setMinimumWidth(420);
        tile->setCursor(Qt::PointingHandCursor);
        const QString id = example.id;
        connect(tile, &QPushButton::clicked, dialog, [dialog, picked, id] {
            *picked = id;
            dialog->accept();
        });
        column->addWidget(tile);
    }
    QPointer<TemplateWritingPage> self(this);
    dialog->open();
    QPointer<QDialog> shown(dialog);
    DialogFinished finished(dialog);
    const int result = co_await finished;
    if (shown) {
        shown->deleteLater();
    }
    if (!self || result != QDialog::Accepted || picked->isEmpty()) {
        co_return;
    }
    c->applyExample(formId, *picked);
}

}  // namespace vorlen::writing::ui
