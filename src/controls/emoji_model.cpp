/*
 * Converts an emoji entry from and to JSON and turns its code point into a string.
 */
#include "controls/emoji_model.h"

#include "models/model_read.h"

namespace vorlen::controls {

ReadResult<EmojiModel> EmojiModel::fromJson(const QJsonObject& o) {
    json::Reader r(o);
    EmojiModel m;
    m.name = r.strictString(QStringLiteral("name"));
    m.unicode = r.strictInt(QStringLiteral("unicode"));
    return model_read::finish(r, std::move(m));
}

QJsonObject EmojiModel::toJson() const {
    using model_read::orNull;
    return {{QStringLiteral("name"), orNull(name)}, {QStringLiteral("unicode"), orNull(unicode)}};
}

QString EmojiModel::character() const {
    // Zero, negatives, values past U+10FFFF and the surrogates D800 to DFFF give an empty string;
    // 0x1F600 passes. The cast below relies on this range.
    if (!unicode || *unicode <= 0 || *unicode > 0x10FFFF || (*unicode >= 0xD800 && *unicode <= 0xDFFF)) {
        return {};
    }
    const char32_t cp = char32_t(*unicode);
    return QString::fromUcs4(&cp, 1);
}

}  // namespace vorlen::controls
