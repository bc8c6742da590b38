#pragma once

#include <QMarginsF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "controls/tooltip_placement.h"

namespace vorlen::controls {

/// A hover tip drawn in the window beside its target; it stays while the pointer is over the
/// target or over the tip, and goes 100 ms after the pointer left both.
class ExtendedToolTip final : public QObject {
    Q_OBJECT
public:
    /// Takes ownership of `content`; the tip lives as long as `target`.
    ExtendedToolTip(QWidget* target, QWidget* content, ExtendedTooltipPosition position);
    ~ExtendedToolTip() override;

    [[nodiscard]] QWidget* tip() const { return _tip; }
    [[nodiscard]] bool isShown() const { return _tip && _tip->isVisible(); }
    /// The 100 ms after the pointer left are running; at their end the tip hides unless hovered.
    [[nodiscard]] bool graceRunning() const { return _hide.isActive(); }
    /// Hides the tip now; the next hover shows it again.
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show();
    void place();
    void leave();

    QPointer<QWidget> _target;
    QPointer<QWidget> _tip;
    ExtendedTooltipPosition _position;
    QPointF _offset;
    bool _hovering = false;
    QTimer _hide;
};

/// `ExtendedToolTip` with a text: white 12 px on black at 50 %, padding 4, corner radius 4.
ExtendedToolTip* selfTooltip(QWidget* target, const QString& message, ExtendedTooltipPosition position);

/// A text bubble above or below its target while the pointer is over the target, placed once.
class CustomTooltip final : public QObject {
    Q_OBJECT
public:
    CustomTooltip(QWidget* target, const QString& message, bool below, QMarginsF shift = {});
    ~CustomTooltip() override;

    [[nodiscard]] QWidget* tip() const { return _tip; }
    [[nodiscard]] const QString& message() const { return _message; }
    /// The text of the next bubble (a shown one keeps its place and takes the new text).
    void setMessage(const QString& message);
    /// Removes a shown bubble; the next hover shows it again.
    void dismiss() { remove(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remove();
    void show();

    QPointer<QWidget> _target;
    QPointer<QWidget> _tip;
    QString _message;
    bool _below;
    QMarginsF _shift;
};

/// `CustomTooltip` for targets that `host` paints itself (the rows of a painted list): the host
/// tells which of its rectangles the pointer is over; a new target replaces the bubble, none
/// (or the pointer leaving the host) removes it.
class PaintedTooltip final : public QObject {
    Q_OBJECT
public:
    explicit PaintedTooltip(QWidget* host, bool below = false, QMarginsF shift = {});
    ~PaintedTooltip() override;

    /// The pointer is over `target` (in the host's coordinates) whose bubble says `message`;
    /// none, or an empty message: over no target.
    void hover(std::optional<QRect> target, const QString& message = {});
    [[nodiscard]] QWidget* tip() const { return _tip; }
    [[nodiscard]] const QString& message() const { return _message; }
    /// Removes a shown bubble; the host's next hover shows it again.
    void dismiss() { remove(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void remove();

    QPointer<QWidget> _host;
    QPointer<QWidget> _tip;
    std::optional<QRect> _target;
    QString _message;
    bool _below;
    QMarginsF _shift;
};

/// Closes every shared tip of every window (the toolkit's own tip is the caller's): a page
/// that replaces the window's content leaves no bubble standing.
void dismissAllTooltips();

}  // namespace vorlen::controls
