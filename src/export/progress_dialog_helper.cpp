/*
 * Holds the state of the export panel and toast and gives exporters static calls to change it.
 * Those calls go to one installed model, which stores the new values and emits a signal for the
 * view to read them back. Panel and toast are independent: the panel stays until hidden, while a
 * toast removes itself through a clock timer.
 */
#include "export/progress_dialog_helper.h"

#include <algorithm>
#include <cmath>

#include "foundation/local_log.h"

namespace vorlen::exporting {
namespace {

// Turns null by itself when the model is destroyed, so later calls act as if none were installed.
QPointer<ExportProgressModel> g_model;

}  // namespace

ExportProgressModel::ExportProgressModel(Clock* clock, QObject* parent)
    : QObject(parent), _clock(clock ? clock : &Clock::instance()) {}

ExportProgressModel::~ExportProgressModel() {
    if (_toastTimer) {
        // The pending callback captures `this` and must not run after destruction.
        _clock->cancel(*_toastTimer);
    }
}

QString ExportProgressModel::panelText(const QString& message, double progress) {
    if (progress > 0 && progress <= 1) {
        // The small addend makes up for binary rounding: 0.29 * 100 is slightly below 29 and would
        // floor to 28. Rounding down keeps 0.999 at 99 %.
        const int percent = int(std::floor(progress * 100 + 1e-9));
        return message + u' ' + QString::number(percent) + u'%';
    }
    return message;
}

void ExportProgressModel::setPanel(bool shown, const QString& message, double progress) {
    // Repeated reports with equal values emit nothing, which spares the view needless redraws.
    if (shown == _panelShown && message == _message && progress == _progress) {
        return;
    }
    _panelShown = shown;
    _message = message;
    _progress = progress;
    Q_EMIT panelChanged();
}

void ExportProgressModel::showPanel(const QString& message, std::optional<double> progress) {
    // Showing and updating hand over to each other by _panelShown, each only in the state the
    // other handles itself, so the calls cannot loop.
    if (_panelShown) {
        updatePanel(message, progress);
        return;
    }
    // Clamped here too: a panel never shows more than 100 %.
    setPanel(true, message, progress ? std::clamp(*progress, 0.0, 1.0) : 0.0);
}

void ExportProgressModel::updatePanel(const QString& message, std::optional<double> progress) {
    if (!_panelShown) {
        showPanel(message, progress);
        return;
    }
    // A missing progress becomes 0, so an update without one also removes the percentage shown
    // before.
    setPanel(true, message, progress ? std::clamp(*progress, 0.0, 1.0) : 0.0);
}

void ExportProgressModel::hidePanel() {
    if (!_panelShown) {
        return;
    }
    _panelShown = false;
    Q_EMIT panelChanged();
}

void ExportProgressModel::showToast(const QString& message, bool isError) {
    if (_toastTimer) {
        // Otherwise the earlier timer would hide the new toast too soon: with toasts at 0 and 3000
        // ms, the second would vanish at 4000 after one second.
        _clock->cancel(*_toastTimer);
    }
    _toastShown = true;
    _toastText = message;
    _toastIsError = isError;
    _toastTimer = _clock->schedule(kToastMs, this, [this] {
        // Cleared first, as the timer has fired and must not be cancelled later by a new toast or
        // the destructor.
        _toastTimer.reset();
        _toastShown = false;
        Q_EMIT toastChanged();
    });
    Q_EMIT toastChanged();
}

void ProgressDialogHelper::show(const QString& message, std::optional<double> progress) {
    if (!g_model) {
        LogUtils::e(QStringLiteral("导出进度: 没有主窗口"));
        return;
    }
    g_model->showPanel(message, progress);
}

void ProgressDialogHelper::update(const QString& message, std::optional<double> progress) {
    if (!g_model) {
        LogUtils::e(QStringLiteral("导出进度: 没有主窗口"));
        return;
    }
    g_model->updatePanel(message, progress);
}

void ProgressDialogHelper::hide() {
    if (g_model) {
        g_model->hidePanel();
    }
}

void ProgressDialogHelper::showToast(const QString& message, bool isError) {
    if (g_model) {
        g_model->showToast(message, isError);
    }
}

void ProgressDialogHelper::setModel(ExportProgressModel* model) {
    g_model = model;
}

ExportProgressModel* ProgressDialogHelper::model() {
    return g_model;
}

}  // namespace vorlen::exporting
