#pragma once

#include <QList>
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
    /// The most recently shown counted page that is still open, if it was named when counted.
    [[nodiscard]] QObject* topPage() const;

Q_SIGNALS:
    void dialogCountChanged(int count);

private:
    friend class DialogCountGuard;
    void pageShown(QObject* page);
    void pageGone(QObject* page);

    int _count = 0;
    // Named counted pages, oldest first: the close rule closes the last one of any kind.
    QList<QPointer<QObject>> _pages;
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

    /// Counts the dialog; later calls do nothing. `page` is what a close of the main window
    /// closes while it is the top one.
    void shown(QObject* page = nullptr);
    /// Uncounts a counted dialog; later calls do nothing.
    void release();
    [[nodiscard]] bool counted() const { return _counted; }

private:
    QPointer<DialogCounter> _counter;
    QPointer<QObject> _page;
    bool _counted = false;
};

}  // namespace vorlen
