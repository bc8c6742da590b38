/*
 * Turns each notifier call into one line of text, appended in the order of the calls, so that a
 * test can compare the whole sequence. The constructor registers the object and the destructor
 * passes null, so it has to outlive the code that shows toasts.
 */
#pragma once

#include <QString>

#include <vector>

#include "foundation/toast_notifier.h"

namespace vorlen::test {

/// Records every call as one line ("top|text|icon", "toast|text|ms", "loading|status",
/// "error|text", "dismiss"), and installs itself as the process notifier while it lives.
class RecordingToastNotifier final : public ToastNotifier {
public:
    RecordingToastNotifier() { ToastNotifier::setInstance(this); }
    // The notifier installed before is not put back, so two recorders must not overlap.
    ~RecordingToastNotifier() override { ToastNotifier::setInstance(nullptr); }
    RecordingToastNotifier(const RecordingToastNotifier&) = delete;
    RecordingToastNotifier& operator=(const RecordingToastNotifier&) = delete;

    void showTopToast(const QString& text, const QString& iconPath) override {
        calls.push_back(QStringLiteral("top|") + text + u'|' + iconPath);
    }
    void showToast(const QString& text, qint64 durationMs, ToastPosition position) override {
        calls.push_back(QStringLiteral("toast|") + text + u'|' + QString::number(durationMs));
        // The recorded line leaves the position out: a 2000 ms toast "Saved" gives
        // "toast|Saved|2000" wherever it stands.
        lastPosition = position;
    }
    void showLoading(const QString& status) override { calls.push_back(QStringLiteral("loading|") + status); }
    void showErrorMessage(const QString& text) override { calls.push_back(QStringLiteral("error|") + text); }
    void dismiss() override { calls.push_back(QStringLiteral("dismiss")); }

    std::vector<QString> calls;
    ToastPosition lastPosition = ToastPosition::Center;
};

}  // namespace vorlen::test
