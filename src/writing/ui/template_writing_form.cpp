// The form side of the AI writing page: the fields of the chosen form, their values and errors,
// the scroll to a field that fails, and the example picker.
#include <QApplication>
#include <QDialog>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "controls/ui/flow_layout.h"
#include "foundation/theme.h"
#include "foundation/ui/dialog_finished.h"
#include "foundation/ui/plain_text.h"
#include "foundation/ui/svg_assets.h"
#include "voice/realtime_voice_input_controller.h"
#include "writing/template_writing_controller.h"
#include "writing/template_writing_rules.h"
#include "writing/ui/template_writing_page.h"
#include "writing/ui/template_writing_parts.h"
#include "writing/ui/voice_text_form_field.h"

namespace vorlen::writing::ui {

namespace rules = writing_rules;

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
    _formBody->setAutoFillBackground(false);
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
        QLabel* about = plainLabel(*form.description, _formBody);
        about->setFont(Theme::current().font(13));
        about->setStyleSheet(
            QStringLiteral("color:%1;").arg(Theme::css(Theme::current().colors.secondaryText)));
        column->addWidget(about);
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
        auto* pick = new QPushButton(QStringLiteral("选择示例"), box);
        pick->setObjectName(QStringLiteral("select-example-") + field.key);
        pick->setFlat(true);
        // The small arrow after the text.
        pick->setLayoutDirection(Qt::RightToLeft);
        pick->setIcon(QIcon(SvgAssets::pixmap(QStringLiteral("assets/ic_arrow_forward.svg"), QSize(12, 12),
                                              2.0, Theme::current().colors.brandGreen)));
        pick->setIconSize(QSize(12, 12));
        pick->setCursor(Qt::PointingHandCursor);
        pick->setStyleSheet(
            QStringLiteral("QPushButton{color:%1;font-size:13px;font-weight:500;border:none;}")
                .arg(Theme::css(Theme::current().colors.brandGreen)));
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
