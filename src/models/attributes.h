#pragma once

#include "foundation/enums.h"
#include "models/read_result.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vorlen {

/// The formatting and kind of one Delta operation. Every field but `type` is optional.
/// `color` and `background` are normalised when read and again by every writer, so a value
/// assigned directly still goes out normalised.
struct Attributes final {
    std::optional<qint64> header;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> strike;
    std::optional<bool> subscript;
    std::optional<bool> superscript;
    std::optional<bool> small;
    std::optional<QString> font;
    std::optional<QString> size;
    std::optional<QString> color;
    std::optional<QString> background;
    std::optional<QString> link;
    std::optional<QString> placeholder;
    std::optional<QString> align;
    std::optional<QString> direction;
    std::optional<QString> list;
    std::optional<bool> codeblock;
    std::optional<bool> blockquote;
    std::optional<qint64> indent;
    std::optional<QString> width;
    std::optional<QString> height;
    std::optional<QString> style;
    std::optional<QString> token;
    std::optional<QString> script;
    std::optional<QString> image;
    std::optional<QString> video;
    ElementType type = ElementType::text;

    /// Attributes of the given kind with nothing else set.
    [[nodiscard]] static Attributes ofType(ElementType t) {
        Attributes a;
        a.type = t;
        return a;
    }

    /// Reads the formatting keys in order; a key of the wrong kind stops the formatting there
    /// (logged) and keeps what was read before it. Fails only when "type" is not a text.
    [[nodiscard]] static ReadResult<Attributes> fromJson(const QJsonObject& json);
    /// Stored and server form: present fields under their keys ("code-block"), "type" always.
    [[nodiscard]] QJsonObject toJson() const;
    /// Editor form: no text colour; the search-hit background is written as null to clear it.
    [[nodiscard]] QJsonObject toEditJson() const;
    /// Display form: every present field, colours normalised.
    [[nodiscard]] QJsonObject toShowJson() const;

    bool operator==(const Attributes&) const = default;
};

/// A colour text without a trailing "!important" (any case, blanks around it), trimmed;
/// nothing for a non-text or a text that ends up empty.
[[nodiscard]] std::optional<QString> normalizeQuillColor(const QJsonValue& value);
[[nodiscard]] std::optional<QString> normalizeQuillColor(const std::optional<QString>& value);

/// The background that search results put behind matched text.
inline constexpr const char* kSearchHitBackground = "#FFFEF7D2";

}  // namespace vorlen
