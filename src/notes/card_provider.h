#pragma once

#include <QObject>

#include <functional>
#include <optional>

#include "editor/card_tap_arbiter.h"
#include "foundation/clock.h"

namespace vorlen::notes {

/// Keeps one card's taps apart: the single tap waits so that a double tap can cancel it, a
/// double tap silences single taps for a moment, and an element inside the card that takes a
/// tap drops the card's pending tap and the next one it schedules.
class CardProvider final : public QObject, public editor::CardTapArbiter {
    Q_OBJECT

public:
    static constexpr qint64 kSingleTapDelayMs = 200;
    static constexpr qint64 kDoubleTapBlockMs = 320;
    static constexpr qint64 kClickLockMs = 50;

    explicit CardProvider(Clock& clock, QObject* parent = nullptr);
    ~CardProvider() override;

    void scheduleTapAction(std::function<void()> action);
    void cancelScheduledTap();
    void cancelScheduledTapAfterDoubleTap();
    void lockClick();
    void markEmbedAbsorbsNextCardNavigation() { _absorbNextCardNavigation = true; }
    /// Cancels both timers: a pending action never runs after this.
    void dispose();
    /// True when the element may act on the tap.
    bool tryConsumeCardEmbedTap() override;

    [[nodiscard]] bool clickLocked() const { return _clickLocked; }
    [[nodiscard]] bool isHovered() const { return _isHovered; }
    void setHovered(bool on);
    [[nodiscard]] bool showEncryptedContent() const { return _showEncryptedContent; }
    void setShowEncryptedContent(bool on);

Q_SIGNALS:
    void changed();

private:
    Clock& _clock;
    bool _isHovered = false;
    bool _showEncryptedContent = false;
    bool _clickLocked = false;
    std::optional<Clock::TimerId> _lockTimer;
    std::optional<Clock::TimerId> _pendingTapTimer;
    std::function<void()> _pendingTapAction;
    std::optional<qint64> _tapBlockedUntil;
    bool _absorbNextCardNavigation = false;
};

/// The entry every tappable element inside a card calls before acting; true outside any card.
[[nodiscard]] bool tryConsumeCardEmbedTap(editor::CardTapArbiter* nearestCard);

}  // namespace vorlen::notes
