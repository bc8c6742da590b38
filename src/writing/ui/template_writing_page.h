#pragma once

#include <QImage>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace vorlen {
class RealtimeVoiceInputController;
struct RealtimeVoiceInputOptions;
}  // namespace vorlen

namespace vorlen::writing {

class GovernmentDocumentEditor;
class TemplateWritingController;
struct GovernmentWritingField;

namespace ui {

class VoiceTextFormField;

/// What the page's views take beside their controller.
struct TemplateWritingPageDeps {
    TemplateWritingController* controller = nullptr;
    /// A template's icon (none: the fallback icon).
    std::function<QCoro::Task<std::optional<QImage>>(QString url)> loadIcon;
    /// Fills in the dictation options of one text field (its session and the window's slot).
    std::function<void(RealtimeVoiceInputOptions&)> voiceOptions;
};

/// The AI writing page: the template list, the chosen template's form and the generation view.
/// It reads its controller and rebuilds the part whose signal fired; the form's fields are made
/// anew only for another form or an applied example, so typing never loses the caret.
class TemplateWritingPage final : public QWidget {
    Q_OBJECT

public:
    explicit TemplateWritingPage(TemplateWritingPageDeps deps, QWidget* parent = nullptr);
    ~TemplateWritingPage() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    [[nodiscard]] TemplateWritingController* controller() const { return _deps.controller; }
    [[nodiscard]] GovernmentDocumentEditor* editor() const { return _editor; }
    [[nodiscard]] QScrollArea* formScroll() const { return _formScroll; }
    /// The step indicator of the form flow.
    [[nodiscard]] QWidget* stepIndicator() const { return _steps; }
    /// The text field of a form field ("custom:" and the key for its custom text).
    [[nodiscard]] VoiceTextFormField* textField(const QString& name) const;

private:
    void showCurrent();
    void rebuildCatalogue();
    void rebuildFormFields();
    void refreshForm();
    void refreshGeneration();
    QWidget* buildCard(int index);
    QWidget* buildField(const GovernmentWritingField& field, bool exampleAction);
    void scrollToField(const QString& key);
    QCoro::Task<> pickExample();
    QCoro::Task<> loadIconInto(QPointer<QLabel> label, QString url);

    TemplateWritingPageDeps _deps;
    QStackedWidget* _stack = nullptr;
    // Catalogue.
    QWidget* _catalogue = nullptr;
    QVBoxLayout* _catalogueBody = nullptr;
    // Progress and error views.
    QLabel* _progressText = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _errorBack = nullptr;
    QPushButton* _errorReload = nullptr;
    // Form flow.
    QWidget* _flow = nullptr;
    QLabel* _flowTitle = nullptr;
    QWidget* _steps = nullptr;
    QPushButton* _generate = nullptr;
    QStackedWidget* _flowStack = nullptr;
    QScrollArea* _formScroll = nullptr;
    QWidget* _formBody = nullptr;
    QString _formKey;
    QMap<QString, QPointer<QWidget>> _fieldBoxes;
    QMap<QString, QPointer<QLabel>> _fieldErrorLabels;
    QMap<QString, QPointer<VoiceTextFormField>> _textFields;
    QMap<QString, QPointer<QWidget>> _customBoxes;
    QList<QPointer<QAbstractButton>> _optionChips;
    QList<QPointer<QAbstractButton>> _formChips;
    // Generation view.
    QWidget* _generation = nullptr;
    GovernmentDocumentEditor* _editor = nullptr;
    QLabel* _countLabel = nullptr;
    QPushButton* _backToForm = nullptr;
    QPushButton* _copy = nullptr;
    QLabel* _errorLine = nullptr;
    QPushButton* _busy = nullptr;
    QPushButton* _retry = nullptr;
    QPushButton* _viewNotes = nullptr;
    QPushButton* _regenerate = nullptr;
    QPushButton* _download = nullptr;
};

}  // namespace ui

}  // namespace vorlen::writing
