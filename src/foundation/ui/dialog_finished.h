#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace vorlen {

/// `co_await DialogFinished(dialog)` resumes with the dialog's result when it finishes, or
/// with Rejected when it is destroyed first (its window closed), so no caller waits forever.
class DialogFinished {
public:
    explicit DialogFinished(QDialog* dialog) : _dialog(dialog) {}
    [[nodiscard]] bool await_ready() const noexcept { return !_dialog; }
    void await_suspend(std::coroutine_handle<> h) {
        auto done = std::make_shared<bool>(false);
        auto finish = [this, h, done](int result) {
            if (*done) {
                return;
            }
            *done = true;
            _result = result;
            // Resume outside the dialog's own signal emission or destructor.
            QMetaObject::invokeMethod(
                qApp, [h] { h.resume(); }, Qt::QueuedConnection);
        };
        QObject::connect(_dialog, &QDialog::finished, qApp, finish);
        QObject::connect(_dialog, &QObject::destroyed, qApp, [finish] { finish(QDialog::Rejected); });
    }
    [[nodiscard]] int await_resume() const noexcept { return _result; }

private:
    QPointer<QDialog> _dialog;
    int _result = QDialog::Rejected;
};

}  // namespace vorlen
