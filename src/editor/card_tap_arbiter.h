#pragma once

namespace vorlen::editor {

/// The note card's side of taps on elements drawn inside it: an element acts only when the card
/// lets it, and then the card's own tap is cancelled, so one click never does both.
class CardTapArbiter {
public:
    virtual ~CardTapArbiter() = default;
    /// False only while the card has locked its clicks.
    virtual bool tryConsumeCardEmbedTap() = 0;
};

}  // namespace vorlen::editor
