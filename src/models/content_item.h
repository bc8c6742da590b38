#pragma once

#include "models/attributes.h"

#include <QJsonArray>
#include <QList>

namespace vorlen {

/// One Delta operation of a note: an insert and its attributes. Embeds (quote, image, video,
/// audio, file, table, formula) keep their data as JSON text in `insert`.
struct ContentItem final {
    std::optional<QString> insert;
    Attributes attributes;

    /// Fails when "insert" is present and not a text, when "attributes" is present and not an
    /// object, or when the attributes' "type" is not a text.
    [[nodiscard]] static ReadResult<ContentItem> fromJson(const QJsonObject& json);
    /// Stored and server form: {"insert": text, "attributes": stored attributes}.
    [[nodiscard]] QJsonObject toJson() const;
    /// Editor form: embeds' inserts decoded into JSON values, editor attributes.
    [[nodiscard]] QJsonObject toEditJson() const;
    /// Display form: embeds' inserts decoded into JSON values, display attributes.
    [[nodiscard]] QJsonObject toShowJson() const;

    /// True for the kinds whose insert is JSON text.
    [[nodiscard]] bool isEmbed() const;

    bool operator==(const ContentItem&) const = default;
};

using ContentList = QList<ContentItem>;

/// Reads every element of an operation list (each must be an object); the first failure wins.
[[nodiscard]] ReadResult<ContentList> contentListFromJson(const QJsonArray& array);
/// The stored form of an operation list.
[[nodiscard]] QJsonArray contentListToJson(const ContentList& items);

}  // namespace vorlen
