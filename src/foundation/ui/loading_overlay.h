#pragma once

#include <QWidget>

#include "foundation/toast_notifier.h"

class QLabel;

namespace vorlen {

/// The host window's loading overlay: one thing at a time, a loading indicator (which blocks
/// input), an error message or a plain toast. Showing one removes the other at once.
class LoadingOverlay final : public QWidget {
    Q_OBJECT
public:
    enum class State { Hidden, Loading, Message };
    static constexpr qint64 kMessageMs = 2000;

    explicit LoadingOverlay(QWidget* host);

    void showLoading(const QString& status);
    /// A text for `durationMs` at `position`; an empty text shows nothing.
    void showMessage(const QString& text, qint64 durationMs = kMessageMs,
                     ToastPosition position = ToastPosition::Center);
    void dismiss();

    [[nodiscard]] State state() const { return _state; }
    [[nodiscard]] QString text() const;
    /// The box that holds the indicator or the text, for tests of its placement.
    [[nodiscard]] QWidget* box() const { return _box; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    State _state = State::Hidden;
    ToastPosition _position = ToastPosition::Center;
    QWidget* _box = nullptr;
    QLabel* _spinner = nullptr;
    QLabel* _label = nullptr;
    quint64 _generation = 0;
};

}  // namespace vorlen
