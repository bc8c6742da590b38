#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "foundation/clock.h"

namespace vorlen::exporting {

/// The state of the window's one export progress panel and its result toast. The view over the
/// window (ui/export_progress_overlay) draws it; ProgressDialogHelper changes it.
class ExportProgressModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool panelShown READ panelShown NOTIFY panelChanged)
    Q_PROPERTY(QString message READ message NOTIFY panelChanged)
    Q_PROPERTY(double progress READ progress NOTIFY panelChanged)
    Q_PROPERTY(bool toastShown READ toastShown NOTIFY toastChanged)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastChanged)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastChanged)

public:
    static constexpr qint64 kToastMs = 4000;

    explicit ExportProgressModel(Clock* clock = nullptr, QObject* parent = nullptr);
    ~ExportProgressModel() override;

    [[nodiscard]] bool panelShown() const { return _panelShown; }
    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] bool toastShown() const { return _toastShown; }
    [[nodiscard]] QString toastText() const { return _toastText; }
    [[nodiscard]] bool toastIsError() const { return _toastIsError; }
    /// The panel's line: the message, then " " and the whole percentage when 0 < progress ≤ 1.
    [[nodiscard]] QString panelText() const { return panelText(_message, _progress); }
    [[nodiscard]] static QString panelText(const QString& message, double progress);

    void showPanel(const QString& message, std::optional<double> progress);
    void updatePanel(const QString& message, std::optional<double> progress);
    void hidePanel();
    /// Replaces any toast shown; the new one goes after kToastMs.
    void showToast(const QString& message, bool isError);

Q_SIGNALS:
    void panelChanged();
    void toastChanged();

private:
    void setPanel(bool shown, const QString& message, double progress);

    Clock* _clock = nullptr;
    bool _panelShown = false;
    QString _message = QStringLiteral("Processing...");
    double _progress = 0;
    bool _toastShown = false;
    QString _toastText;
    bool _toastIsError = false;
    std::optional<Clock::TimerId> _toastTimer;
};

/// The one progress panel of the application with its short result toasts, as every export
/// reports. Without an installed model (no main window yet) the panel logs an error and shows
/// nothing, and toasts are dropped.
class ProgressDialogHelper final {
public:
    static void show(const QString& message, std::optional<double> progress = std::nullopt);
    static void update(const QString& message, std::optional<double> progress = std::nullopt);
    static void hide();
    static void showToast(const QString& message, bool isError = false);

    /// The window's model (not owned); nullptr removes it.
    static void setModel(ExportProgressModel* model);
    [[nodiscard]] static ExportProgressModel* model();
};

}  // namespace vorlen::exporting
