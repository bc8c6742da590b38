#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QWidget>

#include <optional>

#include "foundation/event_bus.h"

namespace vorlen::controls {

/// A horizontal dashed line across the width it is given.
class DashedLine final : public QWidget {
    Q_OBJECT
public:
    explicit DashedLine(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A text filled with a linear gradient (its own colour only decides which pixels it covers).
class GradientText final : public QWidget {
    Q_OBJECT
public:
    GradientText(QString text, QFont font, QColor from, QColor to, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _from;
    QColor _to;
};

/// A progress bar fed by a named event of the event bus (the payload is the progress, 0..1).
class CustomLinearProgressIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit CustomLinearProgressIndicator(QString eventName, EventBus& bus = EventBus::instance(),
                                           QWidget* parent = nullptr);
    ~CustomLinearProgressIndicator() override;
    [[nodiscard]] double progress() const { return _progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _event;
    EventBus& _bus;
    EventBus::ListenerId _listener = 0;
    double _progress = 0;
};

/// Three grey placeholder bars under a shine that sweeps once every 1500 ms.
class ShimmerLoading final : public QWidget {
    Q_OBJECT
public:
    explicit ShimmerLoading(std::optional<double> width = std::nullopt, bool dark = false,
                            QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    std::optional<double> _width;
    bool _dark;
    qint64 _started = 0;
};

}  // namespace vorlen::controls
