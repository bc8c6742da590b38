#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

#include "notes/composer/composer_ports.h"

namespace vorlen::notes::ui {

/// The one-time card that offers the automatic summaries: "去设置" accepts (the composer then
/// marks the settings switch and opens the settings page), "暂不考虑" closes it. A tap beside
/// the card does not close it.
class AutoSummaryGuideDialog final : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMaxWidth = 326;
    explicit AutoSummaryGuideDialog(QWidget* parent = nullptr);
};

/// The composer's guide over a window: the dialog, and the settings page (main page 5).
class AutoSummaryGuideDialogPort final : public AutoSummaryGuide {
public:
    AutoSummaryGuideDialogPort(std::function<QWidget*()> window, std::function<void()> openSettingsPage)
        : _window(std::move(window)), _openSettingsPage(std::move(openSettingsPage)) {}
    QCoro::Task<bool> ask() override;
    void openSettings() override;

private:
    std::function<QWidget*()> _window;
    std::function<void()> _openSettingsPage;
};

}  // namespace vorlen::notes::ui
