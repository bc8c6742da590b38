#pragma once

#include <QObject>
#include <QPointer>

namespace vorlen {

/// The number of counted dialogs open in this window process. While it is above 0 a close of
/// the main window closes the top dialog instead of quitting.
class DialogCounter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int dialogCount READ dialogCount NOTIFY dialogCountChanged)

public:
    explicit DialogCounter(QObject* parent = nullptr) : QObject(parent) {}

    /// The window process's counter.
    [[nodiscard]] static DialogCounter& instance();

    [[nodiscard]] int dialogCount() const { return _count; }
    /// One dialog more (true) or less (false); never below 0.
    void showDialog(bool shown);

Q_SIGNALS:
    void dialogCountChanged(int count);

private:
    int _count = 0;
};

/// Held by a counted dialog: counts it once when shown and uncounts it once when the guard
/// goes, whatever closed the dialog.
class DialogCountGuard final {
public:
    explicit DialogCountGuard(DialogCounter* counter = nullptr)
        : _counter(counter ? counter : &DialogCounter::instance()) {}
    ~DialogCountGuard() { release(); }
    DialogCountGuard(const DialogCountGuard&) = delete;
    DialogCountGuard& operator=(const DialogCountGuard&) = delete;

    /// Counts the dialog; later calls do nothing.
    void shown();
    /// Uncounts a counted dialog; later calls do nothing.
    void release();
    [[nodiscard]] bool counted() const { return _counted; }

private:
    QPointer<DialogCounter> _counter;
    bool _counted = false;
};

}  // namespace vorlen
