#pragma once

#include <QObject>

#include <optional>

#include "foundation/clock.h"

namespace vorlen::notes::cards {

/// When a hover menu under a header button opens and closes: 100 ms after the pointer rests on
/// the button, never during a scroll or within 150 ms after one, and 80 ms after the pointer has
/// left both the button and the menu (time enough to travel from one to the other).
class HoverMenuState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    static constexpr qint64 kShowMs = 100;
    static constexpr qint64 kHideMs = 80;
    static constexpr qint64 kScrollSettleMs = 150;

    explicit HoverMenuState(Clock& clock, QObject* parent = nullptr);
    ~HoverMenuState() override;

    void anchorEntered();
    void anchorLeft();
    void menuEntered();
    void menuLeft();
    /// The list scrolled: the menu closes at once and stays closed until the scroll settles.
    void scrolled();
    /// A line was tapped (its action has run): the menu closes.
    void lineTapped() { close(); }
    void close();

    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] bool isScrolling() const { return _scrolling; }

Q_SIGNALS:
    void openChanged(bool open);

private:
    void restart(std::optional<Clock::TimerId>& timer, qint64 ms, std::function<void()> fn);
    void cancel(std::optional<Clock::TimerId>& timer);
    void setOpen(bool open);

    Clock& _clock;
    bool _open = false;
    bool _anchorHovered = false;
    bool _menuHovered = false;
    bool _scrolling = false;
    std::optional<Clock::TimerId> _showTimer;
    std::optional<Clock::TimerId> _hideTimer;
    std::optional<Clock::TimerId> _settleTimer;
};

}  // namespace vorlen::notes::cards
