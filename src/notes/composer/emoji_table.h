#pragma once

#include <QList>
#include <QString>

#include "controls/emoji_model.h"

namespace vorlen::notes {

/// One emoji of the composer's panel: its Unicode character name and code point.
struct EmojiModel {
    QString name;
    char32_t unicode = 0;
    /// The character itself (one code point).
    [[nodiscard]] QString text() const;
};

/// The 131 emojis of the composer and the other note editors, in panel order.
[[nodiscard]] const QList<EmojiModel>& composerEmojis();

/// The same emojis in the form of the shared emoji panel.
[[nodiscard]] QList<controls::EmojiModel> panelEmojis(const QList<EmojiModel>& emojis);

}  // namespace vorlen::notes
